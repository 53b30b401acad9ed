// Link checks and page titles: the network is reached here only, and only
// when one of these is called.

#include <algorithm>
#include <unordered_map>

#include "core/frame.hpp"
#include "core/sorvane.hpp"
#include "core/validate.hpp"
#include "db/db.hpp"
#include "net/http.hpp"

namespace sorvane {

using errors::Fail;

namespace {

using Clock = std::chrono::steady_clock;

// Results are written when this many are waiting or this long after the
// last write: each write is one short transaction, so other commands wait
// at most that long, and an interrupted run keeps all but the last second.
constexpr size_t kBatchRows = 500;
// Measured from the last write attempt, failed or not, because Flush resets the time before it
// writes.
constexpr std::chrono::seconds kBatchEvery{1};
// More requests at once than this would only be refused by the system.
constexpr std::int64_t kMaxConcurrency = 512;

// Maps the network layer's outcome onto the stored one, one for one; kError, and any value not
// named in the switch, ends at the kError after it.
LinkOutcome outcomeOf(net::Outcome outcome) {
  switch (outcome) {
    case net::Outcome::kOK:
      return LinkOutcome::kOK;
    case net::Outcome::kRedirected:
      return LinkOutcome::kRedirected;
    case net::Outcome::kGone:
      return LinkOutcome::kGone;
    case net::Outcome::kError:
      break;
  }
  return LinkOutcome::kError;
}

// Bookmarks grouped by URL so that each distinct URL is requested once: urls[i] and ids[i]
// describe the same URL, and i is the index that net::CheckLinks reports back.
struct Targets {
  std::vector<std::string> urls;              // each checkable URL once
  std::vector<std::vector<std::string>> ids;  // the bookmarks of each URL
  std::int64_t bookmarks = 0;                 // bookmarks to check
  std::int64_t skipped = 0;                   // bookmarks that are not http(s)
};

// The folder is validated and the targets are read on one connection, then grouped here. Example:
// rows A→x, B→y, C→x and D with a URL that net::Checkable rejects give urls {x, y}, ids {{A, C},
// {B}}, bookmarks 3 and skipped 1.
Result<Targets> targetsOf(const CheckLinksOptions& options) {
  auto rows = detail::onConnection<std::vector<db::LinkTarget>>(
      "error getting config while checking links: %w", options.DB,
      [&](db::Transaction& tx) -> Result<std::vector<db::LinkTarget>> {
        if (auto ok = validateParentID(tx, options.FolderID); !ok) {
          return Fail("folder validation failed while checking links: %w", ok.error());
        }
        auto targets = db::GetLinkTargets(tx, options.FolderID, options.OlderThanSeconds);
        if (!targets) return Fail("error getting bookmarks while checking links: %w", targets.error());
        return targets;
      });
  if (!rows) return Fail(rows.error());
  Targets targets;
  std::unordered_map<std::string, size_t> seen;
  for (auto& row : *rows) {
    if (!net::Checkable(row.URL)) {
      targets.skipped++;
      continue;
    }
    targets.bookmarks++;
    // try_emplace inserts only the first time a URL is seen, storing the index its new slot will
    // have; a later duplicate finds that index, so its ID joins the existing slot.
    auto [at, fresh] = seen.try_emplace(row.URL, targets.urls.size());
    if (fresh) {
      targets.urls.push_back(row.URL);
      targets.ids.emplace_back();
    }
    targets.ids[at->second].push_back(std::move(row.ID));
  }
  return targets;
}

// Writes results in batches; a failed write keeps its rows for the next.
class Recorder {
 public:
  // db_ is a reference, so the NullString passed in must outlive the Recorder; CheckLinks passes
  // options.DB.
  explicit Recorder(const NullString& db) : db_(db) {}

  // Buffers one row and writes when 500 are waiting or a second has passed since the last attempt.
  // The clock is only looked at when a row arrives, so nothing is written during a quiet stretch
  // until the next result or the final Flush.
  Result<void> Add(db::LinkCheck check) {
    rows_.push_back(std::move(check));
    if (rows_.size() >= kBatchRows || Clock::now() - written_ >= kBatchEvery) return Flush();
    return {};
  }

  // If the write fails, rows_ keeps every buffered row, and the next call sends them again along
  // with the new ones. Because the time is reset first, the retry waits for a full batch or
  // another second.
  Result<void> Flush() {
    written_ = Clock::now();
    if (rows_.empty()) return {};
    auto done = detail::execInTransaction("error getting config while checking links: %w", db_,
                                          [&](db::Transaction& tx) -> Result<void> {
                                            if (auto ok = db::RecordLinkChecks(tx, rows_); !ok) {
                                              return Fail("error recording link checks: %w", ok.error());
                                            }
                                            return {};
                                          });
    if (!done) return Fail(done.error());
    // Cleared only after the transaction has succeeded, so a failed write drops no rows.
    rows_.clear();
    return {};
  }

 private:
  const NullString& db_;
  std::vector<db::LinkCheck> rows_;
  Clock::time_point written_ = Clock::now();
};

}  // namespace

// Validates the options, gathers the targets, and checks each distinct URL once. Each result goes
// out to every bookmark with that URL: it is counted, a permanent redirect may be rewritten, and
// the check is recorded. Progress is given in bookmarks as (done, total), starting at (0, total).
Result<CheckLinksReport> CheckLinks(const CheckLinksOptions& options) {
  if (options.Concurrency < 1) return Fail(ErrConcurrencyTooSmall);
  if (options.Timeout.count() < 1) return Fail(ErrTimeoutTooSmall);
  if (options.OlderThanSeconds.Valid && options.OlderThanSeconds.Int64 < 0) return Fail(ErrOlderThanTooSmall);
  auto targets = targetsOf(options);
  if (!targets) return Fail(targets.error());

  CheckLinksReport report;
  report.Skipped = targets->skipped;
  Recorder recorder(options.DB);
  net::CheckSettings settings;
  // Larger requests are capped: 2000 becomes 512, and 8 stays 8. With the value at most 512, the
  // cast to int cannot overflow.
  settings.Concurrency = static_cast<int>(std::min(options.Concurrency, kMaxConcurrency));
  settings.Timeout = options.Timeout;
  settings.Stop = options.Stop;
  if (options.Progress) options.Progress(0, targets->bookmarks);

  // The callback gets a URL's index into targets->urls and turns its one status into one LinkCheck
  // for each bookmark that shares the URL.
  auto checked = net::CheckLinks(targets->urls, settings, [&](size_t index, const net::LinkStatus& status) {
    const std::string& url = targets->urls[index];
    const LinkOutcome outcome = outcomeOf(status.Outcome);
    for (const std::string& id : targets->ids[index]) {
      report.Checked++;
      db::LinkCheck check{.BookID = id, .URL = url, .Outcome = outcome};
      // A status of 0 is stored as null, matching checkResult, which reads null back as 0; the
      // final URL is stored after net::CleanText with a limit of 8192.
      if (status.Status != 0) check.Status = null::From(static_cast<std::int64_t>(status.Status));
      if (!status.FinalURL.empty()) check.FinalURL = null::From(net::CleanText(status.FinalURL, 8192));
      if (!status.Error.empty()) check.Error = null::From(status.Error);
      switch (outcome) {
        case LinkOutcome::kOK:
          report.OK++;
          break;
        case LinkOutcome::kRedirected:
          report.Redirected++;
          break;
        case LinkOutcome::kGone:
          report.Gone++;
          break;
        case LinkOutcome::kError:
          report.Errors++;
          break;
      }
      // Only gone and failed links are listed as problems; redirects are counted but not listed.
      if (outcome == LinkOutcome::kGone || outcome == LinkOutcome::kError) {
        report.Problems.push_back({id, url, outcome, status.Status, status.Error});
      }
      // The rewrite goes through the one operation that changes a bookmark,
      // with its checks; the check is then recorded for the new URL.
      // A target with anything a clean line would not keep (a control
      // character, a space) is left for a person to look at.
      if (options.FixRedirects && outcome == LinkOutcome::kRedirected && status.Permanent && status.FinalURL != url &&
          net::CleanText(status.FinalURL, 2048) == status.FinalURL && status.FinalURL.find(' ') == std::string::npos) {
        // Only the URL is changed. The database path is passed on only when the caller set it
        // explicitly (Valid and Dirty); otherwise the default update options apply.
        auto update = DefaultUpdateBookOptions().WithURL(status.FinalURL);
        if (options.DB.Valid && options.DB.Dirty) update.WithDB(options.DB.String);
        // If the update fails, nothing is counted, and the check is recorded as the redirect it
        // was, final URL included.
        if (UpdateBook(id, update)) {
          report.Fixed++;
          check.URL = status.FinalURL;
          check.Outcome = LinkOutcome::kOK;
          check.FinalURL = {};
        }
      }
      // A failed write keeps its rows for the next one; the last one decides.
      (void)recorder.Add(std::move(check));
    }
    // Progress moves once per URL, by the number of bookmarks that URL has: with three bookmarks
    // on one URL it jumps, for example, from 2 to 5.
    if (options.Progress) options.Progress(report.Checked, targets->bookmarks);
  });
  // If the checking itself fails, the report is dropped, but batches already written stay in the
  // database.
  if (!checked) return Fail(checked.error());
  // The last flush writes whatever batching left, including rows kept from earlier failed writes;
  // if it fails, the whole call fails.
  if (auto ok = recorder.Flush(); !ok) return Fail(ok.error());
  // Reads the stop flag after checking ends, so a run that finished just as the flag was set still
  // reports Stopped.
  report.Stopped = options.Stop != nullptr && options.Stop->load();
  return report;
}

namespace {

// Null final URL and null error leave those result fields at their defaults.
LinkCheckResult checkResult(const db::LinkCheckRow& row) {
  const db::LinkCheck& check = row.Check;
  LinkCheckResult result;
  result.Outcome = check.Outcome;
  result.Status = check.Status.Valid ? check.Status.Int64 : 0;
  if (check.FinalURL.Valid) result.FinalURL = check.FinalURL.String;
  if (check.Error.Valid) result.Error = check.Error.String;
  result.Checked = row.Checked;
  return result;
}

}  // namespace

// An empty optional means the bookmark has no recorded check; a database failure is returned as an
// error, not as an empty result.
Result<std::optional<LinkCheckResult>> GetLinkCheck(const std::string& id, const GetBookOptions& options) {
  return detail::onConnection<std::optional<LinkCheckResult>>(
      "error getting config while getting link check: %w", options.DB,
      [&](db::Transaction& tx) -> Result<std::optional<LinkCheckResult>> {
        auto row = db::GetLinkCheck(tx, id);
        if (!row) return Fail("error while getting link check: %w", row.error());
        if (!*row) return std::optional<LinkCheckResult>();
        return std::optional<LinkCheckResult>(checkResult(**row));
      });
}

// Pairs come in the order db::GetLinkChecks returns its rows and are keyed by each row's BookID;
// an ID without a recorded check is simply absent.
Result<std::vector<std::pair<std::string, LinkCheckResult>>> GetLinkChecks(const std::vector<std::string>& ids,
                                                                           const GetBookOptions& options) {
  using Checks = std::vector<std::pair<std::string, LinkCheckResult>>;
  return detail::onConnection<Checks>("error getting config while getting link checks: %w", options.DB,
                                      [&](db::Transaction& tx) -> Result<Checks> {
                                        auto rows = db::GetLinkChecks(tx, ids);
                                        if (!rows) return Fail("error while getting link checks: %w", rows.error());
                                        Checks checks;
                                        checks.reserve(rows->size());
                                        for (const db::LinkCheckRow& row : *rows)
                                          checks.emplace_back(row.Check.BookID, checkResult(row));
                                        return checks;
                                      });
}

// Only the timeout is passed to the network layer; the title and description are moved out of its
// result unchanged.
Result<PageInfo> FetchPage(const std::string& url, const FetchPageOptions& options) {
  net::PageSettings settings;
  settings.Timeout = options.Timeout;
  auto page = net::FetchPageInfo(url, settings);
  if (!page) return Fail(page.error());
  return PageInfo{std::move(page->Title), std::move(page->Description)};
}

}  // namespace sorvane
