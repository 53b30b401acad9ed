// The books view's background work: every core call runs inside a command,
// made from copies of what it needs, and comes back as one message.

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ranges>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "tui/views/booksview/booksview.hpp"

namespace sorvane::tui::booksview {
namespace {

using typeahead::TypeaheadItem;
using Items = errors::Result<std::vector<TypeaheadItem>>;

// Copies the options and points them at the environment's database when one is set; with none, the
// core's default is left in place. Every core call in this file builds its options through this or
// the same two-line check.
template <class Options>
Options withDB(Options options, const Env& env) {
  if (env.DB) options.WithDB(*env.DB);
  return options;
}

// Keeps only success or failure from a core result and drops the returned value. An edit command
// needs only to know whether its work went through.
template <class T>
errors::Result<void> discard(const errors::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

term::Msg errorMsg(const errors::Error& err) { return msgs::ErrorMsg{err}; }

// Folders and bookmarks change through operations of their own; `change`
// applies the same change to either options record.
template <class Change>
errors::Result<void> updateItem(const Book& book, const Env& env, Change change) {
  if (book.IsFolder) {
    auto options = withDB(DefaultUpdateFolderOptions(), env);
    change(options);
    return discard(UpdateFolder(book.ID, options));
  }
  auto options = withDB(DefaultUpdateBookOptions(), env);
  change(options);
  return discard(UpdateBook(book.ID, options));
}

// The listing of `folder` (top level when empty), filtered by `query` once it
// is long enough to search.
term::Msg loadListing(const Env& env, const std::string& folder, const std::string& query, std::uint64_t seq,
                      msgs::Direction move) {
  // Starts from the top level. A non-empty `folder` then narrows the listing to that folder's
  // children.
  auto options = withDB(DefaultListBooksOptions().WithoutParentID(), env);
  if (!folder.empty()) options.WithParentID(folder);
  // The length is counted in bytes, so a 2-byte query such as "ab" lists the folder unfiltered,
  // while "abc" searches.
  if (query.size() > 2) options.WithQuery(query);
  auto books = ListBooks(options);
  if (!books) return errorMsg(books.error());
  // `seq` and `move` travel inside the message, so its receiver can match the rows to the request
  // that produced them.
  return msgs::DataMsg<Book>{"BooksTable", std::move(*books), move, seq};
}

Items tagItems(const errors::Result<std::vector<std::string>>& tags) {
  if (!tags) return std::unexpected(tags.error());
  std::vector<TypeaheadItem> items;
  items.reserve(tags->size());
  // A tag is both the item's value and its label.
  for (const std::string& tag : *tags) items.push_back({tag, tag, false});
  return items;
}

// The IDs of `root` and every folder below it, from a list of all folders.
// A damaged tree with a cycle still ends: each folder is visited once.
std::unordered_set<std::string> subtree(const std::vector<Book>& folders, const std::string& root) {
  // Indexes every folder under its parent ID so that each step finds the children of a folder
  // directly. Folders with no parent are never anyone's child and are left out.
  std::unordered_multimap<std::string, const Book*> children;
  for (const Book& f : folders) {
    if (f.ParentID) children.emplace(*f.ParentID, &f);
  }
  std::unordered_set<std::string> seen{root};
  std::vector<std::string> todo{root};
  while (!todo.empty()) {
    const std::string id = std::move(todo.back());
    todo.pop_back();
    auto [first, last] = children.equal_range(id);
    for (auto it = first; it != last; ++it) {
      if (seen.insert(it->second->ID).second) todo.push_back(it->second->ID);
    }
  }
  return seen;
}

// Folders a row may move into: every folder but, for a folder, itself and its
// descendants, which the core refuses anyway.
Items folderItems(const Env& env, const Book& selected, const std::optional<std::string>& query) {
  // `WithBooks(false)` limits the listing to folders, so both this read and the filtered one below
  // return folders only.
  auto all_options = withDB(DefaultListBooksOptions().WithBooks(false), env);
  std::unordered_set<std::string> excluded;
  // Every folder, for the paths and for what a folder may not move into.
  std::optional<errors::Result<std::vector<Book>>> all = ListBooks(all_options);
  if (!*all) return std::unexpected((*all).error());
  // A bookmark has no descendants, so it excludes nothing and may move into any folder.
  if (selected.IsFolder) excluded = subtree(**all, selected.ID);
  errors::Result<std::vector<Book>> matching = std::vector<Book>{};
  // With a query, the choices come from a second, filtered read. The full list is still needed for
  // the exclusions and the paths, because a matching folder's ancestors may not match.
  if (query) {
    matching = ListBooks(withDB(DefaultListBooksOptions().WithBooks(false).WithQuery(*query), env));
    if (!matching) return std::unexpected(matching.error());
  }
  const std::vector<Book>& folders = query ? *matching : **all;
  // Each choice shows its path, so that folders of the same name in
  // different places can be told apart.
  std::unordered_map<std::string, const Book*> by_id;
  for (const Book& f : **all) by_id.emplace(f.ID, &f);
  // Walks from the folder up through its parents, then joins the names root first. A folder
  // "Projects" under "Work" shows as "Work › Projects". The walk stops at a parent that is not
  // among the folders read, or at one already passed, so a cycle in the tree cannot loop forever.
  auto path = [&](const Book& folder) {
    std::vector<const std::string*> names{&folder.Name};
    std::unordered_set<std::string> seen{folder.ID};
    for (auto parent = folder.ParentID; parent && seen.insert(*parent).second;) {
      const auto found = by_id.find(*parent);
      if (found == by_id.end()) break;
      names.push_back(&found->second->Name);
      parent = found->second->ParentID;
    }
    std::string text;
    for (const std::string* name : std::views::reverse(names)) text += (text.empty() ? "" : " › ") + *name;
    return text;
  };
  std::vector<TypeaheadItem> items;
  items.reserve(folders.size());
  for (const Book& f : folders) {
    // A folder being moved never offers itself or any folder below it, whether or not a query is
    // set.
    if (!excluded.contains(f.ID)) items.push_back({f.ID, path(f), false});
  }
  return items;
}

// The words a server gives with the statuses a check meets most.
std::string statusText(std::int64_t status) {
  // The standard HTTP reason phrases for the listed codes. A code outside the table is shown as
  // the bare number: 404 gives "404 Not Found", while 418 gives "418".
  static const std::unordered_map<std::int64_t, std::string_view> kReasons{
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {410, "Gone"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  const auto found = kReasons.find(status);
  return std::to_string(status) + (found == kReasons.end() ? "" : " " + std::string(found->second));
}

// How long ago a check ran, from its time as stored (UTC,
// "YYYY-MM-DD HH:MM:SS").
std::string checkedAgo(const std::string& checked, std::chrono::system_clock::time_point now) {
  std::tm when{};
  // Text that does not yield all six fields is shown as stored, after "checked ".
  if (std::sscanf(checked.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &when.tm_year, &when.tm_mon, &when.tm_mday,  // NOLINT
                  &when.tm_hour, &when.tm_min, &when.tm_sec) != 6) {
    return "checked " + checked;
  }
  // `std::tm` counts years from 1900 and months from 0, so "2024-03-05" has to become year 124 and
  // month 2 before `timegm` reads it as UTC.
  when.tm_year -= 1900;
  when.tm_mon -= 1;
  const auto then = std::chrono::system_clock::from_time_t(timegm(&when));
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - then).count();
  auto ago = [](long long n, const char* unit) {
    return "checked " + std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " ago";
  };
  // A time in the future also gives a negative count and lands here. The units below truncate: 90
  // minutes gives "checked 1 hour ago", and 1500 minutes, with kDay at 1440, gives "checked 1 day
  // ago".
  if (minutes < 1) return "checked just now";
  if (minutes < 60) return ago(minutes, "minute");
  constexpr decltype(minutes) kDay = decltype(minutes){24} * 60;
  if (minutes < kDay) return ago(minutes / 60, "hour");
  return ago(minutes / kDay, "day");
}

}  // namespace

// The Windows opener is in opener_windows.cpp.
#ifndef _WIN32
errors::Result<void> StartURLOpener(const std::string& url) {
  // The standard streams of the child are opened on /dev/null, stdin for reading and stdout and
  // stderr for writing. This keeps the opener's output from drawing over the terminal interface.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // `argv` needs writable `char*`, so the program name and the URL are copied into local strings
  // that outlive the spawn call.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // `posix_spawnp` searches PATH for the program. It returns an error number instead of setting
  // errno, which is why `failed` is what gets passed to `strerror`.
  const int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return errors::Fail(errors::Error::New("error starting xdg-open: " + std::string(std::strerror(failed))));
  }
  // Reaped in the background, so that a browser that stays in the
  // foreground does not hold the interface.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}
#endif

// Each listing request takes a fresh sequence number. A non-empty `select` ties the row to pick to
// this request only, so a later request without one leaves `selectSeq_` on the older sequence
// number.
term::Cmd Model::getBooksCmd(msgs::Direction move, std::string select) {
  const std::uint64_t seq = ++listingSeq_;
  if (!select.empty()) {
    selectSeq_ = seq;
    selectID_ = std::move(select);
  }
  return listingCmd(seq, move);
}

// Sleeps for the configured delay in the background, then reports the edit's sequence number. It
// is batched alongside each edit, so the receiver gets both the edit's result and this message
// tagged with the same number.
term::Cmd Model::slowEditCmd(std::uint64_t seq) const {
  return [seq, after = env_.SlowEditAfter]() -> term::Msg {
    std::this_thread::sleep_for(after);
    return SlowEditMsg{seq};
  };
}

term::Cmd Model::listingCmd(std::uint64_t seq, msgs::Direction move) const {
  // Captures copies of the environment, folder and query as they are now, so changes to the model
  // made while the command runs do not affect this listing.
  return [env = env_, folder = folder_, query = query_, seq, move]() -> term::Msg {
    return loadListing(env, folder, query, seq, move);
  };
}

term::Cmd Model::getBreadcrumbsCmd() {
  // Each request carries its own sequence number in the `CrumbsMsg` it returns.
  const std::uint64_t seq = ++crumbsSeq_;
  return [env = env_, id = table_.Selection().ID, seq]() -> term::Msg {
    auto names = GetParentNames(id, withDB(DefaultGetParentNameOptions(), env));
    // The row can go between its selection and this read (a deletion just
    // pressed, another program): its path is no longer worth an error.
    if (!names && names.error().Is(ErrBookOrFolderNotFound)) return CrumbsMsg{seq, msgs::BreadcrumbsMsg{}};
    if (!names) return errorMsg(names.error());
    // Joins the names with " > ". An empty list gives an empty breadcrumb.
    std::string text;
    for (const std::string& name : *names) {
      if (!text.empty()) text += " > ";
      text += name;
    }
    return CrumbsMsg{seq, msgs::BreadcrumbsMsg{std::move(text)}};
  };
}

term::Cmd Model::getParentCmd() const {
  return [env = env_, folder = folder_]() -> term::Msg {
    auto book = GetBook(folder, withDB(DefaultGetBookOptions(), env));
    if (!book) return errorMsg(book.error());
    // A folder at the top level has no parent, and its empty ID stands for the top level.
    return msgs::FolderMsg{book->ParentID.value_or("")};
  };
}

// A row without a URL passes an empty string to the opener.
term::Cmd Model::openURLCmd() const { return openURLCmd(table_.Selection().URL.value_or("")); }

term::Cmd Model::openURLCmd(std::string url) const {
  return [open = env_.OpenURL, url = std::move(url)]() -> term::Msg {
    if (auto opened = open(url); !opened) return errorMsg(opened.error());
    // Success returns an empty message, so nothing reaches the update.
    return {};
  };
}

term::Cmd Model::linkNotesCmd(int from, int to) const {
  // The row IDs are read now, on the caller's side, for rows `from` up to but not including `to`.
  // The caller must keep this range within `table_.Data()`, because the index is not checked.
  // Folders are skipped because only bookmarks are checked.
  std::vector<std::string> ids;
  const auto& rows = table_.Data();
  for (int i = from; i < to; ++i) {
    const Book& book = rows[static_cast<std::size_t>(i)];
    if (!book.IsFolder) ids.push_back(book.ID);
  }
  // `rowsVersion_` is captured with the range, so the message reports which version of the rows
  // its notes were made for.
  return [env = env_, ids = std::move(ids), version = rowsVersion_, from, to]() -> term::Msg {
    LinkNotesMsg notes{version, from, to, {}};
    if (ids.empty()) return notes;
    auto checks = GetLinkChecks(ids, withDB(DefaultGetBookOptions(), env));
    // The marks are an aid: a failed read leaves the rows unmarked rather
    // than taking the listing away.
    if (!checks) return notes;
    const auto now = std::chrono::system_clock::now();
    for (const auto& [id, check] : *checks) {
      // Gone and failing links are marked with a sign of their own, so that
      // the mark does not rest on colour.
      std::string mark;
      std::string what;
      // A gone link shows its HTTP status first and falls back to the error text. An error shows
      // its text first and then the status. With status 404 and a check run two hours ago, the
      // note reads "Link gone: 404 Not Found, checked 2 hours ago".
      if (check.Outcome == LinkOutcome::kGone) {
        mark = "✗";
        what = "Link gone: " + (check.Status != 0 ? statusText(check.Status) : check.Error.value_or("gone"));
      } else if (check.Outcome == LinkOutcome::kError) {
        mark = "!";
        what = "Link error: " + (check.Error         ? *check.Error
                                 : check.Status != 0 ? statusText(check.Status)
                                                     : std::string("failed"));
      } else {
        // Any other outcome gets no note, so that row stays unmarked.
        continue;
      }
      notes.Notes.emplace(id, LinkNote{std::move(mark), what + ", " + checkedAgo(check.Checked, now)});
    }
    return notes;
  };
}

term::Cmd Model::searchCmd(bool more) {
  const std::string text = footer_.Text();
  // A new search (`more` false) moves to a new sequence number, forgets the paging and the
  // problem, and empties the results before anything is read.
  if (!more) {
    ++searchSeq_;
    searchLoaded_ = false;
    searchNext_.reset();
    searchReading_ = false;
    searchTotal_.reset();
    searchProblem_.clear();
    (void)results_.Reload({}, msgs::DirectionStart);
    // Nothing typed yet: the hint says what to type, and nothing is read.
    if (text.find_first_not_of(" \t") == std::string::npos) return {};
  }
  // `searchNext_` is the cursor for the next page. Without one there is nothing more to read.
  if (more && !searchNext_) return {};
  // The cursor is captured only when reading a further page. A new search always starts from the
  // first page.
  return [env = env_, text, seq = searchSeq_, more, after = more ? searchNext_ : std::nullopt]() -> term::Msg {
    auto options = DefaultSearchOptions().WithFirst(kSearchPage);
    if (env.DB) options.WithDB(*env.DB);
    if (after) options.WithAfter(*after);
    auto page = Search(text, options);
    // The message starts empty and carries the sequence number and `more`, so its receiver can
    // tell a first page from an appended one.
    SearchResultsMsg found{seq, more, {}, std::nullopt, std::nullopt, ""};
    if (!page) {
      // A text the core cannot search is the user's to change, not a
      // failure of the program.
      if (page.error().Is(ErrSearchTooLong)) {
        found.Problem = "The search text is too long: at most " + std::to_string(kMaxSearchBytes) + " bytes and " +
                        std::to_string(kMaxSearchTerms) + " words";
        return found;
      }
      if (page.error().Is(ErrSearchEmpty)) {
        found.Problem = "Nothing to search for: type a word";
        return found;
      }
      return errorMsg(page.error());
    }
    found.Next = page->Next;
    found.Total = page->Total;
    found.Rows.reserve(page->Results.size());
    // Computes highlight spans of the search text within a given field.
    auto spans = [&](std::string_view field) {
      std::vector<utils::Span> out;
      for (const TextSpan& span : SearchHighlights(text, field)) out.push_back({span.Begin, span.End});
      return out;
    };
    for (SearchResult& result : page->Results) {
      SearchRow row;
      for (const std::string& name : result.Path) row.Path += (row.Path.empty() ? "" : " › ") + name;
      row.NameSpans = spans(result.Book.Name);
      if (result.Book.URL) row.URLSpans = spans(*result.Book.URL);
      // The tags are joined with ", " before their spans are computed. The spans therefore index
      // into this joined text, not into any one tag.
      std::string tags;
      for (const std::string& tag : result.Book.Tags) tags += (tags.empty() ? "" : ", ") + tag;
      row.TagSpans = spans(tags);
      // The book is moved out only after all its fields have been read for the path and the spans.
      row.Item = std::move(result.Book);
      found.Rows.push_back(std::move(row));
    }
    return found;
  };
}

// Takes the next listing sequence number and marks it as belonging to an edit with the given
// label. This is shared by `notedEditCmd` and `editCmd`. `moveCmd` sets the same fields itself but
// never sets a selection.
std::uint64_t Model::beginEdit(std::string label, std::string select) {
  const std::uint64_t seq = ++listingSeq_;
  editListing_ = seq;
  editLabel_ = std::move(label);
  if (!select.empty()) {
    selectSeq_ = seq;
    selectID_ = std::move(select);
  }
  return seq;
}

term::Cmd Model::notedEditCmd(NotedEdit edit, msgs::Direction move, std::string label, std::string select) {
  const std::uint64_t seq = beginEdit(std::move(label), std::move(select));
  term::Cmd work = [edit = std::move(edit), env = env_, folder = folder_, query = query_, seq, move]() -> term::Msg {
    // `edit` returns the footer text on success. Only after the edit has succeeded is the listing
    // reloaded, so the rows show the change.
    auto note = edit(env);
    if (!note) return errorMsg(note.error());
    term::Msg listing = loadListing(env, folder, query, seq, move);
    const auto* rows = std::any_cast<msgs::DataMsg<Book>>(&listing);
    // If the reload failed, the error message is returned instead of the note.
    if (rows == nullptr) return listing;
    return EditedMsg{std::move(*note), *rows};
  };
  // The work and the slow-edit timer run together and share `seq`.
  return term::Batch({std::move(work), slowEditCmd(seq)});
}

term::Cmd Model::undoCmd() {
  return notedEditCmd(
      [](const Env& env) -> errors::Result<std::string> {
        // Undo options come from default construction here, not from a `Default…` function. The
        // database is set by hand, the same way `withDB` does it.
        UndoOptions options;
        if (env.DB) options.WithDB(*env.DB);
        auto undone = Undo(options);
        // Nothing left to undo is no failure: the footer says so.
        if (!undone && undone.error().Is(ErrNothingToUndo)) return std::string("Nothing to undo");
        if (!undone) return std::unexpected(undone.error());
        return undone->Summary;
      },
      msgs::DirectionNone, "Undoing the last change…", table_.Selection().ID);
}

term::Cmd Model::editCmd(Edit edit, msgs::Direction move, std::string label, std::string select) {
  const std::uint64_t seq = beginEdit(std::move(label), std::move(select));
  term::Cmd work = [edit = std::move(edit), env = env_, folder = folder_, query = query_, seq, move]() -> term::Msg {
    if (auto done = edit(env); !done) return errorMsg(done.error());
    return loadListing(env, folder, query, seq, move);
  };
  return term::Batch({std::move(work), slowEditCmd(seq)});
}

term::Cmd Model::inputEditCmd(InputType type, const std::string& text) {
  // The selection and the folder are copied now, because the edit runs later against these values.
  const Book book = table_.Selection();
  const std::string folder = folder_;
  Edit edit;
  switch (type) {
    case inputTypeURL:  // updateURLCmd
      // URL edits always go through `UpdateBook`, never `updateItem`, even when a folder is
      // selected.
      edit = [book, text](const Env& env) {
        return discard(UpdateBook(book.ID, withDB(DefaultUpdateBookOptions().WithURL(text), env)));
      };
      break;
    case inputTypeName:  // updateNameCmd
      edit = [book, text](const Env& env) { return updateItem(book, env, [&](auto& o) { o.WithName(text); }); };
      break;
    case inputTypeFolder:  // addFolderCmd
      edit = [folder, text](const Env& env) {
        auto options = withDB(DefaultAddFolderOptions(), env);
        // The new folder or bookmark goes into the folder being shown, or at the top level when
        // that folder is empty.
        if (!folder.empty()) options.WithParentID(folder);
        return discard(AddFolder(text, options));
      };
      break;
    case inputTypeBookmark:  // addBookmarkCmd: no name, so the core names it by its URL
      edit = [folder, text](const Env& env) {
        auto options = withDB(DefaultAddBookOptions(), env);
        if (!folder.empty()) options.WithParentID(folder);
        return discard(AddBook(text, options));
      };
      break;
    case inputTypeNone:
    case inputTypeQuery:
      // These input types produce no edit and therefore no command.
      return {};
  }
  const bool adds = type == inputTypeFolder || type == inputTypeBookmark;
  std::string label = adds ? (type == inputTypeFolder ? "Adding folder " : "Adding bookmark ") + text + "…"
                           : "Saving " + book.Name + "…";
  // The row edited, or for an addition the row the cursor was on, stays
  // selected.
  return editCmd(std::move(edit), msgs::DirectionNone, std::move(label), book.ID);
}

term::Cmd Model::typeaheadEditCmd(Operation op, const std::string& value) {
  const Book book = table_.Selection();
  Edit edit;
  switch (op) {
    case operationAddTag:  // addTagCmd
      edit = [book, value](const Env& env) {
        return discard(AddTags(book.ID, {value}, withDB(DefaultAddTagsOptions(), env)));
      };
      break;
    case operationRemoveTag:  // removeTagCmd
      edit = [book, value](const Env& env) {
        return discard(RemoveTags(book.ID, {value}, withDB(DefaultRemoveTagsOptions(), env)));
      };
      break;
    case operationChangeParent:  // changeParentCmd
      // Moving is the only operation here that passes no row to select, since the moved row leaves
      // the folder being listed.
      edit = [book, value](const Env& env) { return updateItem(book, env, [&](auto& o) { o.WithParentID(value); }); };
      break;
    case operationNone:
      return {};
  }
  if (op == operationChangeParent) return editCmd(std::move(edit), msgs::DirectionNone, "Moving " + book.Name + "…");
  return editCmd(std::move(edit), msgs::DirectionNone, "Saving " + book.Name + "…", book.ID);
}

term::Cmd Model::removeParentCmd() {
  const Book book = table_.Selection();
  // Uses `updateItem`, so both folders and bookmarks can be moved to the top level.
  return editCmd([book](const Env& env) { return updateItem(book, env, [](auto& o) { o.WithoutParentID(); }); },
                 msgs::DirectionNone, "Moving " + book.Name + " to the top level…");
}

term::Cmd Model::deleteBookCmd() {
  const Book book = table_.Selection();
  return notedEditCmd(
      [book](const Env& env) -> errors::Result<std::string> {
        // A folder goes with everything below it.
        auto removed = book.IsFolder ? RemoveFolder(book.ID, withDB(DefaultRemoveFolderOptions(), env))
                                     : RemoveBook(book.ID, withDB(DefaultRemoveBookOptions(), env));
        if (!removed) return std::unexpected(removed.error());
        // There is no question before a deletion: the footer says what went
        // and how to get it back.
        std::string what = "Removed " + book.Name;
        ListChangesOptions options;
        options.WithFirst(1);
        if (env.DB) options.WithDB(*env.DB);
        // The text is taken from the most recent change when that read succeeds and returns at
        // least one change. Otherwise the message is "Removed " followed by the row's name, and a
        // failure of this read is not reported.
        if (auto changes = ListChanges(options); changes && !changes->empty()) what = changes->front().Summary;
        return what + " — z brings it back";
      },
      msgs::DirectionNone, "Deleting " + book.Name + "…");
}

// `previous` and `next` are the rows the moved row should sit between, and either may be absent at
// an end of the list. `to` is passed back with the result. Unlike the other edits, no listing is
// reloaded: the updated row returns in `MovedMsg`.
term::Cmd Model::moveCmd(const std::optional<std::string>& previous, const std::optional<std::string>& next, int to) {
  const std::uint64_t seq = ++listingSeq_;
  const Book book = table_.Selection();
  editListing_ = seq;
  editLabel_ = "Moving " + book.Name + "…";
  // Marks a move as in progress. Nothing in this file resets it.
  moving_ = true;
  term::Cmd work = [env = env_, book, previous, next, seq, to]() -> term::Msg {
    auto place = [&](auto& o) {
      if (previous) o.WithOrderAfter(*previous);
      if (next) o.WithOrderBefore(*next);
    };
    errors::Result<Book> moved;
    if (book.IsFolder) {
      auto options = withDB(DefaultUpdateFolderOptions(), env);
      place(options);
      moved = UpdateFolder(book.ID, options);
    } else {
      auto options = withDB(DefaultUpdateBookOptions(), env);
      place(options);
      moved = UpdateBook(book.ID, options);
    }
    if (!moved) return errorMsg(moved.error());
    return MovedMsg{seq, std::move(*moved), to};
  };
  return term::Batch({std::move(work), slowEditCmd(seq)});
}

// Fills in a typeahead request from the operation and the selection at this moment. The queries
// capture their own copies of the environment and the row, so they keep working when the typeahead
// calls them later.
term::Cmd Model::startTypeahead(Operation op, std::string initial) {
  operation_ = op;
  const Env env = env_;
  const Book book = table_.Selection();
  typeahead::StartTypeaheadPayload payload;
  payload.MinFilterChars = kMinFilterChars;
  payload.Text = std::move(initial);
  switch (op) {
    case operationAddTag:
      payload.UnfilteredQuery = [env]() { return tagItems(ListTags(withDB(DefaultListTagsOptions(), env))); };
      payload.FilteredQuery = [env](const std::string& text) {
        return tagItems(ListTags(withDB(DefaultListTagsOptions().WithQuery(text), env)));
      };
      // Lets the typed text itself be chosen, so a tag that does not exist yet can be added.
      payload.IncludeInput = true;
      payload.Prompt = "Add Tag: ";
      payload.MaxChars = kMaxTagChars;
      break;
    case operationRemoveTag:
      // Offers only the row's own tags, with no database read. The filter is a case-sensitive
      // substring match.
      payload.UnfilteredQuery = [tags = book.Tags]() { return tagItems(tags); };
      payload.FilteredQuery = [tags = book.Tags](const std::string& text) {
        std::vector<std::string> matching;
        for (const std::string& tag : tags) {
          if (tag.find(text) != std::string::npos) matching.push_back(tag);
        }
        return tagItems(matching);
      };
      payload.Prompt = "Remove Tag: ";
      payload.MaxChars = kMaxTagChars;
      break;
    case operationChangeParent:
      // Both queries go through `folderItems`, so a folder being moved is never offered as its own
      // new parent.
      payload.UnfilteredQuery = [env, book]() { return folderItems(env, book, std::nullopt); };
      payload.FilteredQuery = [env, book](const std::string& text) { return folderItems(env, book, text); };
      payload.Prompt = "Change Parent: ";
      payload.MaxChars = kMaxTextChars;
      break;
    // No operation starts no typeahead, though `operation_` has already been set to none above.
    case operationNone:
      return {};
  }
  return typeahead_.StartTypeahead(std::move(payload));
}

}  // namespace sorvane::tui::booksview
