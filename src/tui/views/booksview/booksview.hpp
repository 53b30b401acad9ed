#pragma once

// The books view: the main screen of the terminal interface. It lists one
// folder's children in manual order, walks into and out of folders, searches,
// opens bookmarks, and runs every editing flow through the core API in the
// background.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/search.hpp"
#include "core/sorvane.hpp"
#include "errors/error.hpp"
#include "term/program.hpp"
#include "tui/controls/footer/footer.hpp"
#include "tui/controls/header/header.hpp"
#include "tui/controls/help/help.hpp"
#include "tui/controls/scrolltable/scrolltable.hpp"
#include "tui/controls/textinput/textinput.hpp"
#include "tui/controls/typeahead/typeahead.hpp"
#include "tui/msgs/msgs.hpp"
#include "tui/utils/emphasis.hpp"

namespace sorvane::tui::booksview {

// Which footer input is open.
enum InputType : int {
  inputTypeNone = 0,
  inputTypeQuery = 1,
  inputTypeURL = 2,
  inputTypeName = 3,
  inputTypeFolder = 4,
  inputTypeBookmark = 5,
};

// Which typeahead operation was started last.
enum Operation : int {
  operationNone = 0,
  operationAddTag = 1,
  operationRemoveTag = 2,
  operationChangeParent = 3,
};

// Which keys apply: the listing, the footer input, the pick list, help, or
// the search of the whole collection.
enum class Mode { kListing, kInput, kPickList, kHelp, kSearch };

// The mode's name as help shows it.
std::string_view ModeName(Mode mode);

// Whether the database file is being upgraded while the first listing waits
// for it. The storage layer tells Started (UpgradeNotice); the first listing
// tells when it is in. Shared between threads.
class UpgradeWatch {
 public:
  void Started();
  // The first listing is in: no upgrade will start for it any more.
  void ListingDone();
  // Blocks until an upgrade starts (true) or the first listing is in
  // (false).
  bool WaitForStart();
  // An upgrade ran (or runs).
  bool Upgraded() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool done_ = false;
};

// The database file is being upgraded before the first listing.
struct UpgradingMsg {};

// The first listing (or its error), after an upgrade of the database file.
struct UpgradedMsg {
  term::Msg Listing;
};

// What the view needs of the world.
struct Env {
  // The database every core call uses; absent: the configured one.
  std::optional<std::string> DB;
  // Opens a URL with the system's default handler without waiting for it.
  // Empty: StartURLOpener.
  std::function<errors::Result<void>(const std::string& url)> OpenURL;
  // A monotonic clock, for telling a burst of keys typed ahead from keys
  // typed after a pause. Empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> Now;
  // How long an edit runs before the footer says what it is doing.
  std::chrono::milliseconds SlowEditAfter{300};
  // Told by the storage layer of an upgrade of the file; none: the first
  // frame says nothing of one.
  std::shared_ptr<UpgradeWatch> Upgrade;
};

// Starts "xdg-open" with `url` as its only argument, its standard streams on
// /dev/null so it cannot draw over the interface, and does not wait for it.
// The error says why the program could not be started. On Windows the
// program registered for the URL's scheme is started through the shell, with
// the URL as its one argument.
errors::Result<void> StartURLOpener(const std::string& url);

// Breadcrumbs for the selection of request `Seq`.
struct CrumbsMsg {
  std::uint64_t Seq = 0;
  msgs::BreadcrumbsMsg Crumbs;
};

// A row moved among its siblings by the move of listing request `Seq`: the
// row as stored now, and the index it goes to in the listing.
struct MovedMsg {
  std::uint64_t Seq = 0;
  Book Row;
  int To = 0;
};

// An edit that says something when it is done (what a deletion removed and
// that "z" brings it back, what an undo restored): the note, and the
// listing that follows the edit.
struct EditedMsg {
  std::string Note;
  msgs::DataMsg<Book> Listing;
};

// The edit of listing request `Seq` is still running after a while.
struct SlowEditMsg {
  std::uint64_t Seq = 0;
};

// One result of the search of the whole collection, with what is drawn of
// it: the folder path, and the parts of the name, URL and tags that the
// search text matched (byte ranges of the name, the URL and the tags joined
// with ", ").
struct SearchRow {
  Book Item;
  std::string Path;  // folder names joined with " › "; empty at the top level
  std::vector<utils::Span> NameSpans;
  std::vector<utils::Span> URLSpans;
  std::vector<utils::Span> TagSpans;
};

// A page of results of search request `Seq`: the first page of a text, or
// (`More`) the page after the rows already shown. `Problem` says why the
// core refused the text (too long, nothing to search for); no rows then.
struct SearchResultsMsg {
  std::uint64_t Seq = 0;
  bool More = false;
  std::vector<SearchRow> Rows;
  std::optional<std::string> Next;
  std::optional<std::int64_t> Total;
  std::string Problem;
};

// What the last check of a bookmark's link found, when it found a problem:
// the one-cell mark of its row, and the reason the footer gives while the
// row is selected.
struct LinkNote {
  std::string Mark;
  std::string Reason;
};

// The problems found among the link checks of rows [From, To) of the
// listing of version `Rows`, by bookmark ID.
struct LinkNotesMsg {
  std::uint64_t Rows = 0;
  int From = 0;
  int To = 0;
  std::unordered_map<std::string, LinkNote> Notes;
};

class Model;

// One key binding: in `mode`, `key` (as the event loop names it) does
// `action`, which help describes as `help`. The books view's key handling and
// its help are both read from one table of these.
struct KeyRow {
  Mode mode;
  std::string_view key;
  std::string_view help;
  term::Cmd (Model::*action)(const term::KeyMsg& key);
};

class Model {
 public:
  // The top level, not busy, no query, sizes 0.
  static Model InitialModel(Env env = {});

  // Every key binding, in the order help lists them.
  static const std::vector<KeyRow>& Keys();

  // The first listing, from the first row.
  term::Cmd Init() const;
  std::pair<Model, term::Cmd> Update(const term::Msg& msg) const;
  std::string View() const;

  // For the shell's tests and the benchmarks: what the view is showing.
  const std::string& Folder() const { return folder_; }
  const std::string& Query() const { return query_; }
  bool Busy() const { return header_.Busy(); }
  InputType CurrentInput() const { return inputType_; }
  Mode CurrentMode() const;
  const scrolltable::ScrolltableModel<Book>& Table() const { return table_; }
  const footer::FooterModel& Footer() const { return footer_; }
  bool Searching() const { return searching_; }
  const scrolltable::ScrolltableModel<SearchRow>& Results() const { return results_; }

 private:
  // Character limits of the inputs, and the typed characters from which a
  // pick list is filtered.
  static constexpr int kMaxTextChars = 2048;
  static constexpr int kMaxTagChars = 128;
  static constexpr int kMinFilterChars = 3;
  // Results read at a time, and how near the end of those shown the cursor
  // comes before the next page is read.
  static constexpr std::int64_t kSearchPage = 50;
  static constexpr int kSearchAhead = 10;
  // Below this height the layout drops its rules and blank lines; below the
  // minimum there is no room for 3 rows at all.
  static constexpr int kFullLayoutHeight = 16;
  static constexpr int kMinHeight = 8;

  // What a refused edit reopens: the input or pick list, with the text typed.
  struct Retry {
    InputType input = inputTypeNone;
    Operation operation = operationNone;
    std::string text;
  };

  Model();

  std::pair<Model, term::Cmd> update(const term::Msg& msg);
  term::Cmd handleKey(const term::KeyMsg& key);
  // A key that cannot run now: dropped, and the footer says so.
  term::Cmd ignored(const term::KeyMsg& key);
  std::chrono::steady_clock::time_point now() const;
  // The input that editing keys act on: the footer's or the pick list's.
  textinput::TextInputModel& activeInput();

  // Key actions; each is named by what it does.
  term::Cmd keyUp(const term::KeyMsg& key);
  term::Cmd keyDown(const term::KeyMsg& key);
  term::Cmd keyFirst(const term::KeyMsg& key);
  term::Cmd keyLast(const term::KeyMsg& key);
  term::Cmd keyPageUp(const term::KeyMsg& key);
  term::Cmd keyPageDown(const term::KeyMsg& key);
  term::Cmd keyMoveUp(const term::KeyMsg& key);
  term::Cmd keyMoveDown(const term::KeyMsg& key);
  term::Cmd keyParent(const term::KeyMsg& key);
  term::Cmd keyOpenFolder(const term::KeyMsg& key);
  term::Cmd keyOpen(const term::KeyMsg& key);
  term::Cmd keySearch(const term::KeyMsg& key);
  term::Cmd keyClear(const term::KeyMsg& key);
  term::Cmd keyReload(const term::KeyMsg& key);
  term::Cmd keyEditURL(const term::KeyMsg& key);
  term::Cmd keyEditName(const term::KeyMsg& key);
  term::Cmd keyAddFolder(const term::KeyMsg& key);
  term::Cmd keyAddBookmark(const term::KeyMsg& key);
  term::Cmd keyAddTag(const term::KeyMsg& key);
  term::Cmd keyRemoveTag(const term::KeyMsg& key);
  term::Cmd keyChangeParent(const term::KeyMsg& key);
  term::Cmd keyRemoveParent(const term::KeyMsg& key);
  term::Cmd keyDelete(const term::KeyMsg& key);
  term::Cmd keyUndo(const term::KeyMsg& key);
  term::Cmd keyHelp(const term::KeyMsg& key);
  term::Cmd keyQuit(const term::KeyMsg& key);

  term::Cmd inputConfirm(const term::KeyMsg& key);
  term::Cmd inputCancel(const term::KeyMsg& key);
  term::Cmd editLeft(const term::KeyMsg& key);
  term::Cmd editRight(const term::KeyMsg& key);
  term::Cmd editHome(const term::KeyMsg& key);
  term::Cmd editEnd(const term::KeyMsg& key);
  term::Cmd editWordLeft(const term::KeyMsg& key);
  term::Cmd editWordRight(const term::KeyMsg& key);
  term::Cmd editBackspace(const term::KeyMsg& key);
  term::Cmd editDelete(const term::KeyMsg& key);
  term::Cmd editDeleteWord(const term::KeyMsg& key);
  term::Cmd editDeleteToStart(const term::KeyMsg& key);
  term::Cmd editDeleteToEnd(const term::KeyMsg& key);
  term::Cmd editPaste(const term::KeyMsg& key);
  term::Cmd editType(const term::KeyMsg& key);

  term::Cmd pickUp(const term::KeyMsg& key);
  term::Cmd pickDown(const term::KeyMsg& key);
  term::Cmd pickConfirm(const term::KeyMsg& key);
  term::Cmd pickCancel(const term::KeyMsg& key);

  term::Cmd keySearchAll(const term::KeyMsg& key);
  term::Cmd searchUp(const term::KeyMsg& key);
  term::Cmd searchDown(const term::KeyMsg& key);
  term::Cmd searchFirst(const term::KeyMsg& key);
  term::Cmd searchLast(const term::KeyMsg& key);
  term::Cmd searchPageUp(const term::KeyMsg& key);
  term::Cmd searchPageDown(const term::KeyMsg& key);
  term::Cmd searchOpen(const term::KeyMsg& key);
  term::Cmd searchRight(const term::KeyMsg& key);
  term::Cmd searchGoTo(const term::KeyMsg& key);
  term::Cmd searchClose(const term::KeyMsg& key);

  term::Cmd helpUp(const term::KeyMsg& key);
  term::Cmd helpDown(const term::KeyMsg& key);
  term::Cmd helpClose(const term::KeyMsg& key);

  // The search's next page when the cursor comes near the end of the rows
  // shown, together with `moved` (a move's command).
  term::Cmd searchMore(term::Cmd moved);
  // A search of the typed text (its first page), or the page after the
  // rows shown (`more`).
  term::Cmd searchCmd(bool more);
  // The listing, or the search's results while the search is open, with
  // the hint that stands in for no rows.
  std::string bodyView() const;
  // How many results the search found, "120+" while more pages than
  // those shown remain uncounted.
  std::string searchCount() const;

  // The link checks of the rows around the frame, when those on hand are of
  // other rows; and the footer's reason for the selected row.
  term::Cmd followLinkNotes();
  term::Cmd linkNotesCmd(int from, int to) const;

  void resize();
  bool compact() const;
  std::string compactView() const;
  void updateFilters();
  void openInput(InputType type, std::string text);
  // After a listing lands: the row `selectID_` selected when it is there;
  // the selection's command when that moved the cursor.
  term::Cmd selectRemembered();
  // ctrl+up and ctrl+down: `places` rows down (up when negative).
  term::Cmd moveBy(int places);

  // Command makers. Each captures what it needs at the moment it is made.
  // `select`: the ID of the row to select once the listing arrives, when it
  // is still there.
  term::Cmd getBooksCmd(msgs::Direction move, std::string select = "");
  term::Cmd listingCmd(std::uint64_t seq, msgs::Direction move) const;
  term::Cmd getBreadcrumbsCmd();
  term::Cmd getParentCmd() const;
  term::Cmd openURLCmd() const;
  term::Cmd openURLCmd(std::string url) const;

  // The editing flows: the core call, then the listing it leads to.
  // `label`: what the footer shows while the edit takes long.
  using Edit = std::function<errors::Result<void>(const Env& env)>;
  // Numbers the listing an edit will reload, names the edit for the footer
  // and, when `select` is given, the item to select after it.
  std::uint64_t beginEdit(std::string label, std::string select);
  term::Cmd editCmd(Edit edit, msgs::Direction move, std::string label, std::string select = "");
  // An edit whose result is a note for the footer once it is done.
  using NotedEdit = std::function<errors::Result<std::string>(const Env& env)>;
  term::Cmd notedEditCmd(NotedEdit edit, msgs::Direction move, std::string label, std::string select = "");
  term::Cmd undoCmd();
  term::Cmd inputEditCmd(InputType type, const std::string& text);
  term::Cmd typeaheadEditCmd(Operation op, const std::string& value);
  term::Cmd removeParentCmd();
  term::Cmd deleteBookCmd();
  // The selected row placed after `previous` and before `next` (either may
  // be absent); it lands at index `to` of the listing.
  term::Cmd moveCmd(const std::optional<std::string>& previous, const std::optional<std::string>& next, int to);
  term::Cmd startTypeahead(Operation op, std::string initial = "");
  // The message that says the edit of listing request `seq` runs long.
  term::Cmd slowEditCmd(std::uint64_t seq) const;

  InputType inputType_ = inputTypeNone;
  Operation operation_ = operationNone;
  int width_ = 0;
  int height_ = 0;
  std::string folder_;
  std::string query_;
  header::HeaderModel header_;
  footer::FooterModel footer_;
  scrolltable::ScrolltableModel<Book> table_;
  help::HelpModel help_;
  typeahead::TypeaheadModel typeahead_;
  // The search of the whole collection: open or not, its results, the
  // number of its newest request (older answers are dropped), the cursor of
  // its next page, whether that page is being read, and what the core said
  // of a text it refused.
  bool searching_ = false;
  scrolltable::ScrolltableModel<SearchRow> results_;
  std::uint64_t searchSeq_ = 0;
  bool searchLoaded_ = false;
  std::optional<std::string> searchNext_;
  bool searchReading_ = false;
  std::optional<std::int64_t> searchTotal_;  // none when the search did not count
  std::string searchProblem_;
  // The version of the listing's rows, counted up whenever they change; the
  // problems found by the link checks of rows of it, and which rows those
  // are; the rows being read now; the reason the footer shows for the
  // selected row.
  std::uint64_t rowsVersion_ = 0;
  std::shared_ptr<const LinkNotesMsg> linkNotes_;
  std::optional<std::pair<std::uint64_t, std::pair<int, int>>> linkNotesReading_;
  std::string linkReason_;

  Env env_;
  // Numbers of the newest listing and breadcrumbs requests: answers to older
  // ones arrive late and are dropped.
  std::uint64_t listingSeq_ = 1;  // Init's listing is the first
  std::uint64_t crumbsSeq_ = 0;
  // The listing that follows the running edit; only it frees the busy flag.
  std::uint64_t editListing_ = 0;
  std::string editLabel_;
  // The running edit is a move among siblings.
  bool moving_ = false;
  // A listing has arrived: before it, an empty table means nothing yet.
  bool loaded_ = false;
  // The database file is being upgraded before the first listing.
  bool upgrading_ = false;
  // The row to select when the listing of request selectSeq_ lands.
  std::uint64_t selectSeq_ = 0;
  std::string selectID_;
  // What the running edit reopens if the core refuses it.
  std::optional<Retry> retry_;
  // ctrl+up/ctrl+down presses that arrived while a move ran: places down.
  int pendingMove_ = 0;
  // When a key was last dropped: keys that follow it closely were typed
  // ahead without seeing the screen and are dropped as well.
  std::optional<std::chrono::steady_clock::time_point> lastIgnored_;
};

using model = Model;

inline Model InitialModel(Env env = {}) { return Model::InitialModel(std::move(env)); }

}  // namespace sorvane::tui::booksview
