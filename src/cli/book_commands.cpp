// Bookmarks, listings, lookups and search.

#include "cli/commands.hpp"
#include "cli/run.hpp"
#include "core/search.hpp"
#include "core/sorvane.hpp"

namespace sorvane::cli {

using detail::expandIDs;
using detail::fail;
using detail::finish;
using detail::printBook;
using detail::printBooks;
using detail::withDB;

namespace {

// The Run of the three listings, which differ only in what they include.
RunResult listing(Context& ctx, const ListingFlags& flags, bool folders, bool books) {
  // The start is taken before any check, so the elapsed time in the success line covers
  // validation, ID expansion and the query.
  const auto start = ctx.Now();
  if (flags.Folder && flags.NoFolder) return fail(ctx, errors::Error(ErrFolderNoFolderExclusive));
  // Expansion runs before any flag is read, so `flags.Folder` below already holds a whole ID
  // rather than the short prefix the user typed.
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultListBooksOptions().WithFolders(folders).WithBooks(books);
  // `withDB` applies the context's database to `options` and returns them, which is why the
  // update's lookup can pass its result straight to `GetBook`.
  withDB(options, ctx);
  if (flags.Folder) options.WithParentID(*flags.Folder);
  if (flags.NoFolder) options.WithoutParentID();
  if (flags.After) options.WithAfter(*flags.After);
  if (flags.Query) options.WithQuery(*flags.Query);
  if (!flags.Tag.empty()) options.WithTags(flags.Tag);
  // Order and direction are set every time; the flag defaults are manual order, ascending.
  options.WithOrder(flags.Order).WithDirection(flags.Dir);
  if (flags.First) options.WithFirst(*flags.First);
  options.WithHealth(flags.Health);
  return finish(ctx, start, ListBooks(options), "Listed in %s", printBooks(ctx));
}

}  // namespace

RunResult AddBookCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultAddBookOptions();
  withDB(options, ctx);
  if (Folder) options.WithParentID(*Folder);
  if (Name) options.WithName(*Name);
  if (Description) options.WithDescription(*Description);
  if (!Tag.empty()) options.WithTags(Tag);
  if (Fetch) {
    // `fetchMissing` returns nothing when both fields were given or the page could not be read,
    // and clears the fields that were given, so the emptiness checks never replace a user's name
    // or description.
    if (auto page = detail::fetchMissing(URL, Name.has_value(), Description.has_value())) {
      if (!page->Title.empty()) options.WithName(page->Title);
      if (!page->Description.empty()) options.WithDescription(page->Description);
    }
  }
  return finish(ctx, start, AddBook(URL, options), "Added in %s", printBook(ctx));
}

RunResult RemoveBookCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultRemoveBookOptions();
  withDB(options, ctx);
  // A removal has no record to show, so the printer does nothing and only the success line
  // appears.
  return finish(ctx, start, RemoveBook(ID, options), "Removed in %s", [] {});
}

RunResult UpdateBookCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (Description && NoDescription) return fail(ctx, errors::Error(ErrDescriptionNoDescriptionExclusive));
  if (Folder && NoFolder) return fail(ctx, errors::Error(ErrFolderNoFolderExclusive));
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultUpdateBookOptions();
  withDB(options, ctx);
  // The two exclusivity checks above leave at most one of each pair set, so the order of these
  // calls does not matter.
  if (NoDescription) options.WithoutDescription();
  if (Description) options.WithDescription(*Description);
  if (NoFolder) options.WithoutParentID();
  if (Folder) options.WithParentID(*Folder);
  if (Name) options.WithName(*Name);
  if (URL) options.WithURL(*URL);
  if (Before) options.WithOrderBefore(*Before);
  if (After) options.WithOrderAfter(*After);
  // The page is fetched only when something is left to fill: `--name X --no-description --fetch`
  // reaches no network at all.
  if (Fetch && !(Name && (Description || NoDescription))) {
    // The page at the URL the bookmark is given, or else has.
    std::string url;
    if (URL) {
      url = *URL;
    } else {
      auto get = DefaultGetBookOptions();
      auto book = GetBook(ID, withDB(get, ctx));
      if (!book) return fail(ctx, book.error());
      // A stored bookmark without a URL passes an empty string to the fetch.
      url = book->URL.value_or("");
    }
    // `--no-description` counts as given, so a fetched description cannot undo the removal.
    if (auto page = detail::fetchMissing(url, Name.has_value(), Description.has_value() || NoDescription)) {
      if (!page->Title.empty()) options.WithName(page->Title);
      if (!page->Description.empty()) options.WithDescription(page->Description);
    }
  }
  return finish(ctx, start, UpdateBook(ID, options), "Updated in %s", printBook(ctx));
}

// The two booleans pick folders and books: all takes both, books only books, folders only folders.
RunResult ListAllCmd::Run(Context& ctx) const { return listing(ctx, *this, true, true); }
RunResult ListBooksCmd::Run(Context& ctx) const { return listing(ctx, *this, false, true); }
RunResult ListFoldersCmd::Run(Context& ctx) const { return listing(ctx, *this, true, false); }

RunResult GetAllCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultGetBookOptions();
  withDB(options, ctx);
  return finish(ctx, start, GetBook(ID, options), "Got in %s", printBook(ctx));
}

RunResult QueryCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  // Unlike the other commands, the query has no ID fields, so nothing is expanded.
  auto options = DefaultListBooksOptions().WithFolders(true).WithBooks(true);
  withDB(options, ctx);
  options.WithFirst(First).WithQuery(Query);
  return finish(ctx, start, ListBooks(options), "Listed in %s", printBooks(ctx));
}

RunResult SearchCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  // A word that the shell kept whole around its blanks is taken as the
  // phrase it was quoted to be.
  std::string text;
  for (const auto& word : Text) {
    // A word holding a blank but no double quote is wrapped as a phrase: Text {"rust", "async io"}
    // becomes `rust "async io"`; a word that already has a quote goes in unchanged.
    const bool phrase = word.find_first_of(" \t\n") != std::string::npos && word.find('"') == std::string::npos;
    text += (text.empty() ? "" : " ") + (phrase ? "\"" + word + "\"" : word);
  }
  auto options = DefaultSearchOptions().WithFirst(First);
  withDB(options, ctx);
  if (Folder) options.WithFolder(*Folder);
  if (After) options.WithAfter(*After);
  // The joined text is captured so the results are formatted with the same query the search ran.
  return finish(ctx, start, Search(text, options), "Searched in %s", [&ctx, &text](const SearchPage& page) {
    formatSearchResults(*ctx.Writer, ctx.Formatter, page, text, ctx.Screen);
  });
}

}  // namespace sorvane::cli
