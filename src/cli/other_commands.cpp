// Folders, tags, configuration, manifests, the terminal interface and the
// version.

#include "cli/commands.hpp"
#include "cli/run.hpp"
#include "core/sorvane.hpp"
#include "sys/io.hpp"
#include "term/text.hpp"
#include "tui/program.hpp"

namespace sorvane::cli {

using detail::expandIDs;
using detail::fail;
using detail::finish;
using detail::printBook;
using detail::withDB;

namespace {

// A missing configuration file is not a failure for the configuration
// commands: there is simply nothing configured yet.
template <class T>
errors::Result<T> configMissingIsEmpty(errors::Result<T> result) {
  if (!result && result.error().Is(ErrConfigMissing)) return T{};
  return result;
}

}  // namespace

RunResult AddFolderCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultAddFolderOptions();
  withDB(options, ctx);
  if (Folder) options.WithParentID(*Folder);
  return finish(ctx, start, AddFolder(Name, options), "Added in %s", printBook(ctx));
}

RunResult AddTagsCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultAddTagsOptions();
  withDB(options, ctx);
  return finish(ctx, start, AddTags(ID, Tag, options), "Tagged in %s", printBook(ctx));
}

RunResult RemoveFolderCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultRemoveFolderOptions();
  withDB(options, ctx);
  return finish(ctx, start, RemoveFolder(ID, options), "Removed in %s", [] {});
}

RunResult RemoveTagsCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultRemoveTagsOptions();
  withDB(options, ctx);
  return finish(ctx, start, RemoveTags(ID, Tag, options), "Untagged in %s", printBook(ctx));
}

RunResult UpdateFolderCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (Folder && NoFolder) return fail(ctx, errors::Error(ErrFolderNoFolderExclusive));
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultUpdateFolderOptions();
  withDB(options, ctx);
  if (NoFolder) options.WithoutParentID();
  if (Folder) options.WithParentID(*Folder);
  if (Name) options.WithName(*Name);
  if (Before) options.WithOrderBefore(*Before);
  if (After) options.WithOrderAfter(*After);
  return finish(ctx, start, UpdateFolder(ID, options), "Updated in %s", printBook(ctx));
}

RunResult ListTagsCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  auto options = DefaultListTagsOptions();
  withDB(options, ctx);
  if (Query) options.WithQuery(*Query);
  if (After) options.WithAfter(*After);
  options.WithDirection(Dir);
  if (First) options.WithFirst(*First);
  return finish(ctx, start, ListTags(options), "Listed in %s", [&](const std::vector<std::string>& tags) {
    formatTagResults(*ctx.Writer, ctx.Formatter, tags, ctx.Screen);
  });
}

RunResult ListParentNamesCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  auto options = DefaultGetParentNameOptions();
  withDB(options, ctx);
  return finish(ctx, start, GetParentNames(ID, options), "Listed in %s", [&](const std::vector<std::string>& names) {
    formatParentNames(*ctx.Writer, ctx.Formatter, names, ctx.Screen);
  });
}

RunResult GetDBConfigCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  return finish(ctx, start, configMissingIsEmpty(GetConfig()), "Retreived in %s",
                [&](const Config& config) { formatConfigResult(*ctx.Writer, ctx.Formatter, config.DB, ctx.Screen); });
}

RunResult SetDBConfigCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  auto updated = UpdateConfig([this](Config& config) { config.DB = DB; });
  if (!updated && updated.error().Is(ErrConfigMissing)) updated = {};
  return finish(ctx, start, updated, "Set in %s", [] {});
}

RunResult InstallFirefoxManifestCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  return finish(ctx, start, InstallManifestFirefox(), "Installed in %s", [] {});
}

RunResult InstallChromeManifestCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  return finish(ctx, start, InstallManifestChrome(), "Installed in %s", [] {});
}

RunResult InstallChromiumManifestCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  return finish(ctx, start, InstallManifestChromium(), "Installed in %s", [] {});
}

RunResult UndoCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (List) {
    auto options = ListChangesOptions{};
    withDB(options, ctx);
    if (First) options.WithFirst(*First);
    return finish(ctx, start, ListChanges(options), "Listed in %s", [&](const std::vector<Change>& changes) {
      formatChanges(*ctx.Writer, ctx.Formatter, changes, ctx.Screen);
    });
  }
  auto options = UndoOptions{};
  withDB(options, ctx);
  return finish(ctx, start, Undo(options), "Undone in %s",
                [&](const UndoReport& report) { formatUndoResult(*ctx.Writer, ctx.Formatter, report, ctx.Screen); });
}

RunResult TUICommand::Run(Context& ctx) const {
  // The global --db flag reaches the interface too: editing a database other
  // than the one named would surprise anyone who named one.
  tui::booksview::Env env;
  env.DB = ctx.DB;
  // The interface owns the screen: a waiting write is told on standard error
  // by the command line only.
  SetWaitOptions({});
  auto ran = tui::Program(std::move(env)).Run();
  if (!ran) return fail(ctx, ran.error());
  if (const auto& shown = *ran; shown) {
    // The user quit while an error was on screen: it goes to standard error
    // now that the terminal is restored, and the command fails as the same
    // edit would on the command line.
    sys::FdWriter err(2);
    (void)err.Write("Error: " + term::Printable(shown->Message()) + "\n");
    // ReturnCode ends the process: the buffer goes out before it.
    (void)err.Flush();
    ctx.ReturnCode(1);
  }
  return {};
}

RunResult VersionCmd::Run(Context& ctx) const {
  formatSuccess(*ctx.Writer, ctx.Formatter, ctx.Version, ctx.Screen);
  return {};
}

}  // namespace sorvane::cli
