// Link checks and page titles: the commands that reach the network.

#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <optional>

#include "cli/commands.hpp"
#include "cli/duration.hpp"
#include "cli/progress.hpp"
#include "cli/run.hpp"
#include "cli/text.hpp"
#include "json/json.hpp"
#include "messaging/message.hpp"
#include "term/border.hpp"
#include "term/table.hpp"

namespace sorvane::cli {

using detail::expandIDs;
using detail::fail;
using detail::succeed;
using detail::withDB;

namespace {

// The pretty report lists this many problems; the JSON one lists all.
constexpr size_t kShownProblems = 10;
constexpr int kCheckLabelWidth = 12;
// The exit status of a command ended by ctrl+c.
constexpr int kInterrupted = 130;

// Set by ctrl+c while a check runs; the checks stop, and what they found
// is kept.
std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int /*signal*/) { interrupted.store(true); }

// Catches ctrl+c while it lives, and gives it back to the system after.
class InterruptGuard {
 public:
  InterruptGuard() {
    interrupted.store(false);
    previous_ = std::signal(SIGINT, onInterrupt);
  }
  ~InterruptGuard() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  void (*previous_)(int) = SIG_DFL;
};

std::string_view outcomeText(LinkOutcome outcome) { return sorvane::LinkOutcomeText(outcome); }

void formatCheck(Context& ctx, const CheckLinksReport& report, bool fixing, std::chrono::nanoseconds elapsed) {
  if (ctx.Formatter == kJSON) {
    json::Value problems = json::Value::array();
    for (const auto& problem : report.Problems) {
      problems.push_back({{"id", problem.ID},
                          {"url", problem.URL},
                          {"outcome", outcomeText(problem.Outcome)},
                          {"status", problem.Status == 0 ? json::Value(nullptr) : json::Value(problem.Status)},
                          {"error", problem.Error}});
    }
    const json::Value payload = {{"checked", report.Checked},       {"ok", report.OK},
                                 {"redirected", report.Redirected}, {"gone", report.Gone},
                                 {"errors", report.Errors},         {"skipped", report.Skipped},
                                 {"fixed", report.Fixed},           {"stopped", report.Stopped},
                                 {"problems", std::move(problems)}, {"elapsed", DurationText(elapsed)}};
    (void)ctx.Writer->Write(messaging::EncodeMessage({"check", json::Dump(payload)}) + "\n");
    return;
  }
  if (ctx.Formatter != kPretty) return;
  std::vector<std::vector<std::string>> rows;
  const auto row = [&rows](std::string label, std::string_view value) {
    rows.push_back({std::move(label), Printable(value)});
  };
  if (report.Stopped) row("Stopped", "by ctrl+c; the links checked so far are kept");
  row("Checked", std::to_string(report.Checked));
  row("OK", std::to_string(report.OK));
  row("Redirected", std::to_string(report.Redirected));
  row("Gone", std::to_string(report.Gone));
  row("Errors", std::to_string(report.Errors));
  row("Skipped", fmt::format("{} not http or https", report.Skipped));
  if (fixing) row("Fixed", fmt::format("{} moved permanently", report.Fixed));
  for (size_t i = 0; i < report.Problems.size() && i < kShownProblems; ++i) {
    const auto& problem = report.Problems[i];
    row(i == 0 ? "Problems" : "",
        fmt::format("{} {} ({}): {}", outcomeText(problem.Outcome), problem.URL, problem.Error, problem.ID));
  }
  if (report.Problems.size() > kShownProblems) {
    row("",
        fmt::format("and {} more: sorvane list all --health gone (or error)", report.Problems.size() - kShownProblems));
  }
  row("Time", DurationText(elapsed));
  term::Table table;
  const auto label = term::Style().Bold().Padding(0, 1).Width(kCheckLabelWidth);
  const auto value = term::Style().Padding(0, 1);
  table.Border(term::kRoundedBorder).BorderColumn(true).Width(ctx.Screen.Width()).CellStyle([&](int, int column) {
    return column == 0 ? label : value;
  });
  for (const auto& r : rows) table.Row(r);
  (void)ctx.Writer->Write(table.Render(ctx.Screen.Colors) + "\n");
}

// Says on standard error why the page's title was not read; the command
// goes on without it.
void warnNoTitle(const errors::Error& error) {
  sys::FdWriter err(2);
  (void)err.Write("sorvane: warning: the page's title was not read: " + Printable(error.Message()) + "\n");
  (void)err.Flush();
}

}  // namespace

namespace detail {

// The page's title and description, where `name` and `description` were not
// given; nothing when the page cannot be read, which is said on standard
// error.
std::optional<PageInfo> fetchMissing(const std::string& url, bool name, bool description) {
  if (name && description) return std::nullopt;
  auto page = FetchPage(url);
  if (!page) {
    warnNoTitle(page.error());
    return std::nullopt;
  }
  if (name) page->Title.clear();
  if (description) page->Description.clear();
  return std::move(*page);
}

}  // namespace detail

RunResult CheckCmd::Run(Context& ctx) const {
  const auto start = ctx.Now();
  auto options = DefaultCheckLinksOptions().WithConcurrency(Concurrency).WithFixRedirects(FixRedirects);
  if (OlderThan) {
    auto older = ParseDuration(*OlderThan);
    if (!older) return fail(ctx, older.error());
    options.WithOlderThan(std::chrono::duration_cast<std::chrono::seconds>(*older));
  }
  if (Timeout) {
    auto timeout = ParseDuration(*Timeout);
    if (!timeout) return fail(ctx, timeout.error());
    options.WithTimeout(*timeout);
  }
  if (auto ids = expandIDs(ctx); !ids) return fail(ctx, ids.error());
  withDB(options, ctx);
  if (Folder) options.WithFolderID(*Folder);

  InterruptGuard guard;
  options.WithStop(&interrupted);
  // Only a person at a terminal watches standard error.
  sys::FdWriter err(2);
  std::optional<ProgressBar> bar;
  if (StderrIsTerminal()) {
    bar.emplace(err, ctx.Now, StderrWidth, "Checking");
    options.WithProgress([&bar](std::int64_t done, std::int64_t total) { bar->Update(done, total); });
  }
  auto report = CheckLinks(options);
  if (bar) bar->Finish();
  if (!report) return fail(ctx, report.error());
  const auto elapsed = ctx.Now() - start;
  formatCheck(ctx, *report, FixRedirects, elapsed);
  if (report->Stopped) {
    succeed(ctx, "Stopped after %s", elapsed);
    ctx.ReturnCode(kInterrupted);
    return {};
  }
  succeed(ctx, "Checked in %s", elapsed);
  return {};
}

}  // namespace sorvane::cli
