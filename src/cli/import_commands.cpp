// Import and export.

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/progress.hpp"
#include "cli/run.hpp"
#include "cli/text.hpp"
#include "core/transfer.hpp"
#include "json/json.hpp"
#include "messaging/message.hpp"
#include "sys/files.hpp"
#include "term/border.hpp"
#include "term/table.hpp"

namespace sorvane::cli {

using detail::expandIDs;
using detail::fail;
using detail::succeed;
using detail::withDB;

namespace {

// An import reads one source: a file, or a browser's profile.
const errors::Sentinel ErrFileOrFrom{"import needs a file or --from, not both"};
// The --profile value is only used to locate a browser's bookmarks, so Run rejects it without
// --from.
const errors::Sentinel ErrProfileWithoutFrom{"--profile needs --from"};

// The pretty report lists this many tag changes; the JSON one lists all.
constexpr size_t kShownTagChanges = 10;
constexpr int kReportLabelWidth = 17;

// Any value other than "firefox" or "chrome" falls to Chromium; the parser's enumeration limits
// --from to chromium, chrome and firefox.
Browser browserOf(std::string_view from) {
  if (from == "firefox") return Browser::kFirefox;
  if (from == "chrome") return Browser::kChrome;
  return Browser::kChromium;
}

// A two-column table of labels and values, with a label only on the first
// line of a group.
class Report {
 public:
  // Values pass through Printable; labels are fixed text from this file and go in as they are.
  void Row(std::string label, std::string_view value) { rows_.push_back({std::move(label), Printable(value)}); }

  // All rows are written as one table as wide as the screen: bold padded labels in column 0, plain
  // padded values in column 1, a rounded border and a rule between the columns.
  void Write(Context& ctx) const {
    term::Table table;
    const auto label = term::Style().Bold().Padding(0, 1).Width(kReportLabelWidth);
    const auto value = term::Style().Padding(0, 1);
    table.Border(term::kRoundedBorder).BorderColumn(true).Width(ctx.Screen.Width()).CellStyle([&](int, int column) {
      return column == 0 ? label : value;
    });
    for (const auto& row : rows_) table.Row(row);
    (void)ctx.Writer->Write(table.Render(ctx.Screen.Colors) + "\n");
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Each import count becomes a JSON object of reason and count, kept in the report's order.
json::Value counts(const std::vector<ImportCount>& counts) {
  json::Value list = json::Value::array();
  for (const auto& count : counts) list.push_back({{"reason", count.Reason}, {"count", count.Count}});
  return list;
}

// The kind and the dumped payload are encoded as one message, followed by a line break.
void writeEnvelope(Context& ctx, std::string_view kind, const json::Value& payload) {
  (void)ctx.Writer->Write(messaging::EncodeMessage({std::string(kind), json::Dump(payload)}) + "\n");
}

// The JSON form carries every field and all tag changes, while the pretty form shows at most
// kShownTagChanges of them.
void formatImport(Context& ctx, const ImportReport& report, std::chrono::nanoseconds elapsed) {
  if (ctx.Formatter == kJSON) {
    json::Value tags = json::Value::array();
    for (const auto& change : report.TagChanges) {
      tags.push_back({{"from", change.From},
                      {"to", change.To ? json::Value(*change.To) : json::Value(nullptr)},
                      {"reason", change.Reason},
                      {"count", change.Count}});
    }
    writeEnvelope(ctx, "import",
                  {{"file", report.File},
                   {"format", report.Format},
                   {"rule", report.Rule},
                   {"dryRun", report.DryRun},
                   {"folders", report.Folders},
                   {"bookmarks", report.Bookmarks},
                   {"tags", report.Tags},
                   {"duplicates", report.Duplicates},
                   {"skipped", counts(report.Skipped)},
                   {"changed", counts(report.Changed)},
                   {"tagChanges", std::move(tags)},
                   {"elapsed", DurationText(elapsed)}});
    return;
  }
  // Any formatter other than JSON and pretty prints no report at all.
  if (ctx.Formatter != kPretty) return;
  Report table;
  table.Row("File", report.File);
  table.Row("Format", report.Format);
  // Only the rule "restore" is described as restoring; any other rule name reads as merge.
  table.Row("Rule", report.Rule == "restore" ? "restore: every entry as exported" : "merge: nothing already there");
  if (report.DryRun) table.Row("Dry run", "nothing was written");
  table.Row("Folders added", std::to_string(report.Folders));
  table.Row("Bookmarks added", std::to_string(report.Bookmarks));
  table.Row("Tags added", std::to_string(report.Tags));
  table.Row("Duplicates", std::to_string(report.Duplicates));
  // One row is written per count, with the label on the first row only; an empty list writes no
  // row, not even its label.
  const auto group = [&](std::string_view label, const std::vector<ImportCount>& counts) {
    for (size_t i = 0; i < counts.size(); ++i) {
      table.Row(i == 0 ? std::string(label) : "", fmt::format("{} {}", counts[i].Count, counts[i].Reason));
    }
  };
  group("Skipped", report.Skipped);
  group("Changed", report.Changed);
  const auto& tags = report.TagChanges;
  // With 14 tag changes, for example, this writes rows for the first 10 and then "and 4 more".
  for (size_t i = 0; i < tags.size() && i < kShownTagChanges; ++i) {
    const auto& change = tags[i];
    table.Row(i == 0 ? "Tags changed" : "",
              change.To ? fmt::format("{} → {} ({})", quoted(change.From), quoted(*change.To), change.Count)
                        : fmt::format("{} left off: {} ({})", quoted(change.From), change.Reason, change.Count));
  }
  if (tags.size() > kShownTagChanges) table.Row("", fmt::format("and {} more", tags.size() - kShownTagChanges));
  table.Row("Time", DurationText(elapsed));
  table.Write(ctx);
}

// This follows the same split as formatImport: a JSON envelope with the file, format and counts,
// or a four-row pretty table.
void formatExport(Context& ctx, const std::string& file, const Export& exported) {
  if (ctx.Formatter == kJSON) {
    writeEnvelope(ctx, "export",
                  {{"file", file},
                   {"format", exported.Format},
                   {"folders", exported.Folders},
                   {"bookmarks", exported.Bookmarks}});
  } else if (ctx.Formatter == kPretty) {
    Report table;
    table.Row("File", file);
    table.Row("Format", exported.Format);
    table.Row("Folders", std::to_string(exported.Folders));
    table.Row("Bookmarks", std::to_string(exported.Bookmarks));
    table.Write(ctx);
  }
}

// Whether FILE names standard output: "-", or the system's names for it.
bool standardOutput(const std::string& file) {
  // ExportCmd sends the output for these names through ctx.Writer instead of opening a file.
  return file == "-" || file == "/dev/stdout" || file == "/dev/fd/1" || file == "/proc/self/fd/1";
}

// Writes `content` to FILE as the user pointed: a regular file (or what a
// symbolic link leads to) is replaced atomically; a named pipe or a device
// (a process substitution's pipe, a terminal) is written in place, since
// replacing it would cut the reader off.
errors::Result<void> writeExport(const std::string& file, std::string_view content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error code is not checked here: a name whose status cannot be read counts as not existing
  // and goes to the replacement path below.
  const fs::file_status status = fs::status(file, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    if (fs::is_directory(status)) return errors::Fail(errors::Error::New("it is a folder"));
    // The unique_ptr with fclose closes the stream on every return.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    if (!out) return errors::Fail(errors::Error::New(std::strerror(errno)));
    // A short write and a failed flush both fail with the text for errno.
    if (std::fwrite(content.data(), 1, content.size(), out.get()) != content.size() || std::fflush(out.get()) != 0) {
      return errors::Fail(errors::Error::New(std::strerror(errno)));
    }
    return {};
  }
  // The link stays; its target gets the new content.
  std::string target = file;
  // symlink_status looks at the link itself, where status above followed it.
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    // weakly_canonical resolves the link so that the replacement lands on its target, even when
    // the target does not exist yet.
    const fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec) return errors::Fail(errors::Error::New(ec.message()));
    target = resolved.string();
  }
  // Only the inner error of a failed ReplaceFile is passed on; ExportCmd wraps it with the file
  // name.
  if (auto written = sys::ReplaceFile(target, content); !written) return errors::Fail(written.error().error);
  return {};
}

}  // namespace

RunResult ImportCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  // An import needs exactly one source: a file together with --from fails, and so does having
  // neither.
  if (File.has_value() == !From.empty()) return fail(ctx, errors::Error(ErrFileOrFrom));
  if (Profile && From.empty()) return fail(ctx, errors::Error(ErrProfileWithoutFrom));
  // Short IDs, such as the one given to --folder, are expanded before anything is read.
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  std::string file;
  if (File) {
    file = *File;
  } else {
    // When Profile is absent, the browser's default profile is used, as the help says.
    auto found = FindBrowserBookmarks(browserOf(From), Profile);
    if (!found) return fail(ctx, found.error());
    file = std::move(*found);
  }

  auto options = DefaultImportOptions().WithDryRun(DryRun);
  withDB(options, ctx);
  if (Folder) options.WithParentID(*Folder);
  // Only a person at a terminal watches standard error.
  sys::FdWriter err(2);
  // When standard error is not a terminal, there is no bar and the progress callback is never set.
  std::optional<ProgressBar> bar;
  if (StderrIsTerminal()) {
    bar.emplace(err, ctx.Now, StderrWidth);
    // The callback captures bar by reference; bar lives until Run returns, which is after
    // ImportBookmarks has finished.
    options.WithProgress([&bar](std::int64_t done, std::int64_t total) { bar->Update(done, total); });
  }
  auto report = ImportBookmarks(file, options);
  // The bar is finished whether or not the import succeeded, before anything else is written.
  if (bar) bar->Finish();
  if (!report) return fail(ctx, report.error());
  // The elapsed time covers locating the file and the import, but not the formatting of the
  // report.
  const auto elapsed = ctx.Now() - start;
  formatImport(ctx, *report, elapsed);
  // A dry run reports "Checked" instead of "Imported".
  succeed(ctx, DryRun ? "Checked in %s" : "Imported in %s", elapsed);
  return {};
}

RunResult ExportCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  // Any format other than "json" exports HTML; the parser limits the value to html or json.
  auto options = DefaultExportOptions().WithFormat(Format == "json" ? ExportFormat::kJSON : ExportFormat::kHTML);
  withDB(options, ctx);
  if (Folder) options.WithFolderID(*Folder);
  auto exported = ExportBookmarks(options);
  if (!exported) return fail(ctx, exported.error());
  // Without a file the exported file is the output, in either format.
  if (!File || standardOutput(*File)) {
    (void)ctx.Writer->Write(exported->Text);
    // This returns with no report or success message, so nothing else is mixed into the exported
    // text on standard output.
    return {};
  }
  if (auto written = writeExport(*File, exported->Text); !written) {
    // The message names the file, as in "error writing out.html: it is a folder".
    return fail(ctx, errors::Error::Wrap("error writing %s: %w", written.error(), *File));
  }
  const auto elapsed = ctx.Now() - start;
  // The report is written only after a successful write to a named file.
  formatExport(ctx, *File, *exported);
  succeed(ctx, "Exported in %s", elapsed);
  return {};
}

}  // namespace sorvane::cli
