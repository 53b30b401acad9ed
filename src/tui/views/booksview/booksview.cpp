/*
 * Runs the books view: a folder's rows in a scroll table, a footer input for queries and edits, a
 * typeahead pick list, a whole-collection search and a help screen. Keys go through the Keys()
 * table by the current mode; every other message is handled in update(), and Update() then
 * refreshes the footer's position and the link notes of the rows in view. Answers of slow work
 * arrive as messages carrying a sequence number (listing, edit, search, breadcrumbs) or a rows
 * version, and a number that no longer matches makes the answer count as stale. While an edit runs
 * the header is busy, and most keys that change or load rows are ignored until the listing that
 * follows the edit frees it. The layout switches to a compact form below kFullLayoutHeight rows.
 */
#include "tui/views/booksview/booksview.hpp"

#include <algorithm>
#include <string_view>

#include "term/text.hpp"
#include "term/width.hpp"
#include "tui/utils/colors.hpp"
#include "tui/utils/substr.hpp"

namespace sorvane::tui::booksview {
namespace {

// Keys that follow a dropped key this closely were typed ahead without the
// screen in view: they are dropped too, so that the rest of a burst meant
// for an input cannot run as commands once the edit has finished.
constexpr std::chrono::milliseconds kBurstGap{300};

std::string formatIsFolder(const Book& book) { return book.IsFolder ? "📁" : "📖"; }
std::string formatName(const Book& book) { return book.Name; }
std::string formatURL(const Book& book) { return book.URL.value_or(""); }
// Tags joined with ", "; a book without tags gives an empty cell.
std::string formatTags(const Book& book) {
  std::string out;
  for (const std::string& tag : book.Tags) {
    if (!out.empty()) out += ", ";
    out += tag;
  }
  return out;
}

// The icon is centred in every row, header and selection alike.
term::Style styleIsFolder(const Book&, bool, bool) { return term::Style().Align(term::Alignment::kCenter); }

// Header cells are bold with a foreground of their own; folder rows take another foreground, and
// the selected row adds bold and underline to whatever colour it has.
term::Style styleURLNameTags(const Book& book, bool selected, bool header) {
  if (header) return term::Style().Bold().Foreground(3);
  term::Style style;
  if (book.IsFolder) style = style.Foreground(4);
  if (selected) style = style.Bold().Underline();
  // Without colours, bold and underline alone are easy to miss.
  if (selected && utils::Colors() == term::ColorProfile::kMono) style = style.Reverse();
  return style;
}

// The icon column is a fixed five cells wide; the name, URL and tag columns share the rest
// dynamically.
std::vector<scrolltable::ColumnDefinition<Book>> bookColumns() {
  using scrolltable::ColumnModeDynamic;
  using scrolltable::ColumnModeStatic;
  return {
      // Room for the icon and the one-cell mark of a link that failed its
      // check.
      {ColumnModeStatic, 5, "", styleIsFolder, formatIsFolder},
      {ColumnModeDynamic, 0, "Name", styleURLNameTags, formatName},
      {ColumnModeDynamic, 0, "URL", styleURLNameTags, formatURL, false, {}, true},
      {ColumnModeDynamic, 0, "Tags", styleURLNameTags, formatTags, false, {}, true},
  };
}

// Results are styled as the listing's rows of the same item, so a folder or the selection looks
// the same in both tables.
term::Style styleResult(const SearchRow& row, bool selected, bool header) {
  return styleURLNameTags(row.Item, selected, header);
}

// Unlike the listing, the Name, URL and Tags columns also hand over the row's match spans, and a
// Folder column shows the item's path.
std::vector<scrolltable::ColumnDefinition<SearchRow>> resultColumns() {
  using scrolltable::ColumnModeDynamic;
  using scrolltable::ColumnModeStatic;
  auto icon = [](const SearchRow& row) { return formatIsFolder(row.Item); };
  auto name = [](const SearchRow& row) { return row.Item.Name; };
  // An item with an empty path lives at the top level and shows it in words rather than as a blank
  // cell.
  auto path = [](const SearchRow& row) { return row.Path.empty() ? std::string("(top level)") : row.Path; };
  auto url = [](const SearchRow& row) { return formatURL(row.Item); };
  auto tags = [](const SearchRow& row) { return formatTags(row.Item); };
  return {
      {ColumnModeStatic, 4, "",
       [](const SearchRow&, bool, bool) { return term::Style().Align(term::Alignment::kCenter); }, icon},
      {ColumnModeDynamic, 0, "Name", styleResult, name, false, [](const SearchRow& row) { return row.NameSpans; }},
      // The end of a path tells apart folders of the same name.
      {ColumnModeDynamic, 0, "Folder", styleResult, path, true, {}, true},
      {ColumnModeDynamic, 0, "URL", styleResult, url, false, [](const SearchRow& row) { return row.URLSpans; }, true},
      {ColumnModeDynamic, 0, "Tags", styleResult, tags, false, [](const SearchRow& row) { return row.TagSpans; }, true},
  };
}

// Commas every three digits from the right: "1234567" takes one at offset 4 and then at offset 1,
// giving "1,234,567"; numbers of three digits or fewer are unchanged.
std::string thousands(std::int64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

}  // namespace

// With a known total, the larger of the total and the rows already held, so the count never falls
// below what is on screen; without one, the rows held plus "+" when a further page exists, e.g. 50
// rows and a next page show "50+".
std::string Model::searchCount() const {
  const auto shown = static_cast<std::int64_t>(results_.Data().size());
  if (searchTotal_) return thousands(std::max(*searchTotal_, shown));
  return thousands(shown) + (searchNext_ ? "+" : "");
}

namespace {

// One more than the number of newlines: "" counts as one line and "a\nb" as two, matching how View
// stacks the pieces.
int lineCount(const std::string& text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The footer prompt of each edit input; inputTypeNone has none. The query and search inputs pass
// their prompts directly.
const char* promptOf(InputType type) {
  switch (type) {
    case inputTypeQuery:
      return "Query: ";
    case inputTypeURL:
      return "URL: ";
    case inputTypeName:
      return "Name: ";
    case inputTypeFolder:
      return "Folder: ";
    case inputTypeBookmark:
      return "Bookmark: ";
    case inputTypeNone:
      break;
  }
  return "";
}

// Help lists exactly the dispatch table, one binding per row, under its mode's name, so a key
// added to Keys() shows up in help as well.
std::vector<help::Binding> bindings() {
  std::vector<help::Binding> out;
  for (const KeyRow& row : Model::Keys()) {
    out.push_back({std::string(ModeName(row.mode)), std::string(row.key), std::string(row.help)});
  }
  return out;
}

// The order of the help's sections.
std::vector<std::string> contexts() {
  std::vector<std::string> out;
  for (Mode mode : {Mode::kListing, Mode::kInput, Mode::kPickList, Mode::kSearch, Mode::kHelp}) {
    out.emplace_back(ModeName(mode));
  }
  return out;
}

}  // namespace

// An out-of-range value gives an empty name.
std::string_view ModeName(Mode mode) {
  switch (mode) {
    case Mode::kListing:
      return "Listing";
    case Mode::kInput:
      return "Input";
    case Mode::kPickList:
      return "Pick list";
    case Mode::kHelp:
      return "Help";
    case Mode::kSearch:
      return "Search";
  }
  return "";
}

// Help texts stay within 13 columns, so that help's four columns fit 80.
const std::vector<KeyRow>& Model::Keys() {
  using M = Model;
  using enum Mode;
  // Built once, on first use; handleKey scans it top to bottom and runs the first row whose mode
  // and key both match, so a second row with the same mode and key would never be reached. Several
  // keys map to one action (home and g, q and ctrl+c), and ctrl+c quits in every mode.
  static const std::vector<KeyRow> keys{
      {kListing, "up", "Previous row", &M::keyUp},
      {kListing, "down", "Next row", &M::keyDown},
      {kListing, "home", "First row", &M::keyFirst},
      {kListing, "g", "First row", &M::keyFirst},
      {kListing, "end", "Last row", &M::keyLast},
      {kListing, "G", "Last row", &M::keyLast},
      {kListing, "pgup", "Page up", &M::keyPageUp},
      {kListing, "pgdown", "Page down", &M::keyPageDown},
      {kListing, "ctrl+up", "Move row up", &M::keyMoveUp},
      {kListing, "ctrl+down", "Move row down", &M::keyMoveDown},
      {kListing, "left", "Parent folder", &M::keyParent},
      {kListing, "right", "Open folder", &M::keyOpenFolder},
      {kListing, "enter", "Open row", &M::keyOpen},
      {kListing, "s", "Filter folder", &M::keySearch},
      {kListing, "/", "Search all", &M::keySearchAll},
      {kListing, "c", "Clear filters", &M::keyClear},
      {kListing, "r", "Reload", &M::keyReload},
      {kListing, "u", "Edit URL", &M::keyEditURL},
      {kListing, "n", "Edit name", &M::keyEditName},
      {kListing, "+", "Add folder", &M::keyAddFolder},
      {kListing, "b", "Add bookmark", &M::keyAddBookmark},
      {kListing, "t", "Add tag", &M::keyAddTag},
      {kListing, "T", "Remove tag", &M::keyRemoveTag},
      {kListing, "p", "Change parent", &M::keyChangeParent},
      {kListing, "P", "Remove parent", &M::keyRemoveParent},
      {kListing, "D", "Delete row", &M::keyDelete},
      {kListing, "z", "Undo change", &M::keyUndo},
      {kListing, "?", "Help", &M::keyHelp},
      {kListing, "q", "Quit", &M::keyQuit},
      {kListing, "ctrl+c", "Quit", &M::keyQuit},

      {kInput, "enter", "Confirm", &M::inputConfirm},
      {kInput, "esc", "Cancel", &M::inputCancel},
      {kInput, "left", "Previous char", &M::editLeft},
      {kInput, "right", "Next char", &M::editRight},
      {kInput, "home", "Start of text", &M::editHome},
      {kInput, "ctrl+a", "Start of text", &M::editHome},
      {kInput, "end", "End of text", &M::editEnd},
      {kInput, "ctrl+e", "End of text", &M::editEnd},
      {kInput, "alt+b", "Previous word", &M::editWordLeft},
      {kInput, "alt+f", "Next word", &M::editWordRight},
      {kInput, "backspace", "Delete left", &M::editBackspace},
      {kInput, "delete", "Delete right", &M::editDelete},
      {kInput, "ctrl+w", "Delete word", &M::editDeleteWord},
      {kInput, "ctrl+u", "Cut to start", &M::editDeleteToStart},
      {kInput, "ctrl+k", "Cut to end", &M::editDeleteToEnd},
      {kInput, "paste", "Insert paste", &M::editPaste},
      {kInput, "ctrl+c", "Quit", &M::keyQuit},

      {kPickList, "up", "Previous item", &M::pickUp},
      {kPickList, "down", "Next item", &M::pickDown},
      {kPickList, "enter", "Pick", &M::pickConfirm},
      {kPickList, "esc", "Cancel", &M::pickCancel},
      {kPickList, "left", "Previous char", &M::editLeft},
      {kPickList, "right", "Next char", &M::editRight},
      {kPickList, "home", "Start of text", &M::editHome},
      {kPickList, "ctrl+a", "Start of text", &M::editHome},
      {kPickList, "end", "End of text", &M::editEnd},
      {kPickList, "ctrl+e", "End of text", &M::editEnd},
      {kPickList, "alt+b", "Previous word", &M::editWordLeft},
      {kPickList, "alt+f", "Next word", &M::editWordRight},
      {kPickList, "backspace", "Delete left", &M::editBackspace},
      {kPickList, "delete", "Delete right", &M::editDelete},
      {kPickList, "ctrl+w", "Delete word", &M::editDeleteWord},
      {kPickList, "ctrl+u", "Cut to start", &M::editDeleteToStart},
      {kPickList, "ctrl+k", "Cut to end", &M::editDeleteToEnd},
      {kPickList, "paste", "Insert paste", &M::editPaste},
      {kPickList, "ctrl+c", "Quit", &M::keyQuit},

      // The search's text takes the editing keys of an input, but "home"
      // and "end" move among the results: ctrl+a and ctrl+e are the text's.
      {kSearch, "up", "Previous match", &M::searchUp},
      {kSearch, "down", "Next match", &M::searchDown},
      {kSearch, "home", "First match", &M::searchFirst},
      {kSearch, "end", "Last match", &M::searchLast},
      {kSearch, "pgup", "Page up", &M::searchPageUp},
      {kSearch, "pgdown", "Page down", &M::searchPageDown},
      {kSearch, "enter", "Open match", &M::searchOpen},
      {kSearch, "right", "Go to folder", &M::searchRight},
      {kSearch, "tab", "Go to folder", &M::searchGoTo},
      {kSearch, "esc", "Back", &M::searchClose},
      {kSearch, "left", "Previous char", &M::editLeft},
      {kSearch, "ctrl+a", "Start of text", &M::editHome},
      {kSearch, "ctrl+e", "End of text", &M::editEnd},
      {kSearch, "alt+b", "Previous word", &M::editWordLeft},
      {kSearch, "alt+f", "Next word", &M::editWordRight},
      {kSearch, "backspace", "Delete left", &M::editBackspace},
      {kSearch, "delete", "Delete right", &M::editDelete},
      {kSearch, "ctrl+w", "Delete word", &M::editDeleteWord},
      {kSearch, "ctrl+u", "Cut to start", &M::editDeleteToStart},
      {kSearch, "ctrl+k", "Cut to end", &M::editDeleteToEnd},
      {kSearch, "paste", "Insert paste", &M::editPaste},
      {kSearch, "ctrl+c", "Quit", &M::keyQuit},

      {kHelp, "up", "Scroll up", &M::helpUp},
      {kHelp, "down", "Scroll down", &M::helpDown},
      {kHelp, "esc", "Close help", &M::helpClose},
      {kHelp, "q", "Close help", &M::helpClose},
      {kHelp, "?", "Close help", &M::helpClose},
      {kHelp, "ctrl+c", "Quit", &M::keyQuit},
  };
  return keys;
}

// The names given here are what the Name fields of incoming DataMsg and SelectionChangedMsg are
// checked against in update.
Model::Model()
    : header_("BooksHeader", "  Sorvane"),
      footer_("BooksFooter"),
      table_("BooksTable", bookColumns(), false),
      help_("BooksHelp", contexts(), bindings()),
      typeahead_(typeahead::InitialModel("BooksTypeahead")),
      results_("BooksSearchTable", resultColumns(), false) {}

// An Env without an opener gets StartURLOpener, so opening a row always has something to call.
Model Model::InitialModel(Env env) {
  Model m;
  if (!env.OpenURL) env.OpenURL = StartURLOpener;
  m.env_ = std::move(env);
  return m;
}

// The first listing is tagged with listingSeq_, so it is not dropped as stale, and it starts at
// the first row.
term::Cmd Model::Init() const {
  term::Cmd listing = listingCmd(listingSeq_, msgs::DirectionStart);
  const std::shared_ptr<UpgradeWatch> watch = env_.Upgrade;
  if (!watch) return listing;
  // A one-time upgrade of the file runs inside the first listing's read; a
  // second command waits for it to start, so that the frame says so
  // meanwhile instead of staying empty.
  term::Cmd first = [listing = std::move(listing), watch]() -> term::Msg {
    // The listing runs inside this command; the upgrade, if any, happens during it.
    term::Msg msg = listing();
    // Wakes the waiting command even when no upgrade started, so that command does not block for
    // ever.
    watch->ListingDone();
    // Wrapped so that update can clear the upgrading notice and say once that the file was
    // upgraded.
    if (watch->Upgraded()) return UpgradedMsg{std::move(msg)};
    return msg;
  };
  term::Cmd wait = [watch]() -> term::Msg {
    // An empty message matches none of update's types and changes nothing.
    if (watch->WaitForStart()) return UpgradingMsg{};
    return {};
  };
  return term::Batch({std::move(first), std::move(wait)});
}

// Set under the lock and notified after releasing it; a waiter's predicate reads the flag under
// the same lock.
void UpgradeWatch::Started() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    started_ = true;
  }
  changed_.notify_all();
}

void UpgradeWatch::ListingDone() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

// Blocks until an upgrade starts or the first listing finishes, whichever comes first; true only
// in the first case, so a listing without an upgrade ends the wait with false.
bool UpgradeWatch::WaitForStart() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return started_ || done_; });
  return started_;
}

bool UpgradeWatch::Upgraded() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return started_;
}

// The order is the priority: an open input or pick list wins over help, and the listing is what
// remains.
Mode Model::CurrentMode() const {
  // The search types into the footer's input, with keys of its own.
  if (searching_) return Mode::kSearch;
  if (footer_.InputMode()) return Mode::kInput;
  if (typeahead_.TypeaheadMode()) return Mode::kPickList;
  if (help_.HelpMode()) return Mode::kHelp;
  return Mode::kListing;
}

// env_.Now, when set, replaces the steady clock for the burst-gap timing of ignored keys.
std::chrono::steady_clock::time_point Model::now() const {
  return env_.Now ? env_.Now() : std::chrono::steady_clock::now();
}

// Works on a copy, so the model called stays unchanged; update() moves that copy into its result.
std::pair<Model, term::Cmd> Model::Update(const term::Msg& msg) const {
  Model m = *this;
  auto result = m.update(msg);
  // The position follows every change of the rows or the cursor.
  Model& next = result.first;
  // During a search the position counts results, e.g. cursor on the 3rd of 50 held with more pages
  // gives "3/50+", and link notes are not followed.
  if (next.searching_) {
    next.footer_.SetPosition(
        next.results_.Empty() ? std::string() : std::to_string(next.results_.Index() + 1) + "/" + next.searchCount());
    return result;
  }
  // Link notes and their footer reason follow the listing's cursor after every message, batched
  // with the command update returned.
  if (term::Cmd notes = next.followLinkNotes())
    result.second = term::Batch({std::move(result.second), std::move(notes)});
  const auto& rows = next.table_.Data();
  // e.g. cursor on the 3rd of 40 rows gives "3/40"; no rows gives an empty position.
  next.footer_.SetPosition(rows.empty() || next.table_.Empty()
                               ? std::string()
                               : std::to_string(next.table_.Index() + 1) + "/" + std::to_string(rows.size()));
  return result;
}

// Each branch returns *this moved into its result, so nothing may touch the model after it;
// unknown messages fall through to the last line with no command.
std::pair<Model, term::Cmd> Model::update(const term::Msg& msg) {
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    term::Cmd cmd = handleKey(*key);
    return {std::move(*this), std::move(cmd)};
  }

  // A resize lays out every control again from the new size.
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    width_ = size->Width;
    height_ = size->Height;
    resize();
    return {std::move(*this), term::Cmd()};
  }

  if (const auto* listing = std::any_cast<msgs::DataMsg<Book>>(&msg)) {
    if (listing->Name != table_.Name()) return {std::move(*this), term::Cmd()};
    // Only the listing that follows an edit frees the lock: a listing from a
    // search or an earlier reload says nothing about the edit still running.
    if (editListing_ != 0 && listing->Seq == editListing_) {
      // Freeing the lock comes before the staleness check below, so an edit's listing frees it
      // even when a newer listing has been started since.
      editListing_ = 0;
      moving_ = false;
      retry_.reset();
      header_.SetFree();
      if (!editLabel_.empty() && footer_.Status() == editLabel_) footer_.SetStatus("");
      editLabel_.clear();
    }
    // A late answer to an older request would show rows that match neither
    // the folder nor the query on screen.
    if (listing->Seq < listingSeq_) return {std::move(*this), term::Cmd()};
    // rowsVersion_ bumps with every new set of rows, which makes link notes read for the old rows
    // stale.
    term::Cmd cmd = table_.Reload(listing->Data, listing->Move);
    ++rowsVersion_;
    loaded_ = true;
    // Only the listing that was started with a row to land on selects it; a command from the
    // selection replaces the reload's.
    if (listing->Seq == selectSeq_) {
      if (term::Cmd moved = selectRemembered()) cmd = std::move(moved);
    }
    return {std::move(*this), std::move(cmd)};
  }

  if (std::any_cast<UpgradingMsg>(&msg) != nullptr) {
    upgrading_ = true;
    return {std::move(*this), term::Cmd()};
  }

  // The first listing is handled as if it came alone; the upgrade message is set only once some
  // listing has been accepted.
  if (const auto* upgraded = std::any_cast<UpgradedMsg>(&msg)) {
    upgrading_ = false;
    auto result = update(upgraded->Listing);
    // Said once, so that a slow first start is explained.
    if (result.first.loaded_) result.first.footer_.SetStatus("Upgraded the database file to this version");
    return result;
  }

  if (const auto* edited = std::any_cast<EditedMsg>(&msg)) {
    // Read before update(), which clears editListing_ when this listing is the awaited one.
    const bool current = edited->Listing.Seq == editListing_;
    auto result = update(term::Msg(edited->Listing));
    if (current && !edited->Note.empty()) result.first.footer_.SetStatus(edited->Note);
    return result;
  }

  // A move answer for any other edit is dropped; the awaited one frees the lock like an edit's
  // listing does.
  if (const auto* moved = std::any_cast<MovedMsg>(&msg)) {
    if (moved->Seq != editListing_) return {std::move(*this), term::Cmd()};
    editListing_ = 0;
    moving_ = false;
    header_.SetFree();
    if (!editLabel_.empty() && footer_.Status() == editLabel_) footer_.SetStatus("");
    editLabel_.clear();
    // The row moves in the rows on screen: reading every sibling again
    // would cost a whole listing per step of a held key.
    std::vector<Book> rows = table_.Data();
    const auto from = std::ranges::find_if(rows, [&](const Book& b) { return b.ID == moved->Row.ID; });
    term::Cmd cmd;
    // The row is moved locally only while it is still on screen and the rows on screen come from
    // the listing current when the move began; otherwise the folder is read again with the moved
    // row selected.
    if (from != rows.end() && moved->Seq == listingSeq_) {
      rows.erase(from);
      // The target is clamped to the rows after the erase: rows [A, B, C] with A moved to 2 become
      // [B, C] and then [B, C, A].
      const int to = std::clamp(moved->To, 0, static_cast<int>(rows.size()));
      rows.insert(rows.begin() + to, moved->Row);
      cmd = table_.Replace(std::move(rows), to);
      ++rowsVersion_;
    } else {
      cmd = getBooksCmd(msgs::DirectionNone, moved->Row.ID);
    }
    // Presses that arrived meanwhile go as one move.
    if (pendingMove_ != 0 && query_.empty()) {
      // Counted presses are positive downward and negative upward, e.g. three up presses during a
      // move send moveBy(-3).
      const int places = pendingMove_;
      pendingMove_ = 0;
      return {std::move(*this), term::Batch({std::move(cmd), moveBy(places)})};
    }
    return {std::move(*this), std::move(cmd)};
  }

  if (const auto* slow = std::any_cast<SlowEditMsg>(&msg)) {
    if (slow->Seq == editListing_ && editListing_ != 0 && !editLabel_.empty()) footer_.SetStatus(editLabel_);
    return {std::move(*this), term::Cmd()};
  }

  // Every edit state is dropped, whichever operation failed, so nothing stays locked behind the
  // error view.
  if (std::any_cast<msgs::ErrorMsg>(&msg) != nullptr) {
    // The shell shows the error; when the user comes back, the listing is
    // as it was, unlocked, and a refused input is open again with its text.
    editListing_ = 0;
    moving_ = false;
    editLabel_.clear();
    pendingMove_ = 0;
    footer_.SetStatus("");
    header_.SetFree();
    if (retry_) {
      const Retry retry = std::move(*retry_);
      retry_.reset();
      // An edit input reopens with the text that was refused.
      if (retry.input != inputTypeNone) {
        openInput(retry.input, retry.text);
      } else if (retry.operation != operationNone && !table_.Empty()) {
        // Change parent starts its pick list without locking the header, as keyChangeParent does;
        // the other pick-list operations lock it again.
        if (retry.operation != operationChangeParent) header_.SetBusy();
        return {std::move(*this), startTypeahead(retry.operation, retry.text)};
      }
    }
    return {std::move(*this), term::Cmd()};
  }

  // Rows for another table name are ignored; the typeahead decides itself which loads it accepts.
  if (const auto* items = std::any_cast<msgs::DataMsg<typeahead::TypeaheadItem>>(&msg)) {
    if (items->Name != typeahead_.TableName()) return {std::move(*this), term::Cmd()};
    term::Cmd cmd = typeahead_.Loaded(*items);
    return {std::move(*this), std::move(cmd)};
  }

  // Each new selection in the listing reads the breadcrumbs of the selected row.
  if (const auto* selection = std::any_cast<msgs::SelectionChangedMsg<Book>>(&msg)) {
    if (selection->Name != table_.Name() || table_.Empty()) return {std::move(*this), term::Cmd()};
    term::Cmd cmd = getBreadcrumbsCmd();
    return {std::move(*this), std::move(cmd)};
  }

  if (const auto* crumbs = std::any_cast<CrumbsMsg>(&msg)) {
    // Answers for an earlier selection arriving after a later one are dropped; an equal sequence
    // is accepted.
    if (crumbs->Seq >= crumbsSeq_) header_.SetBreadcrumbs(crumbs->Crumbs.value);
    return {std::move(*this), term::Cmd()};
  }
  // Breadcrumbs without a sequence number always replace the shown ones.
  if (const auto* crumbs = std::any_cast<msgs::BreadcrumbsMsg>(&msg)) {
    header_.SetBreadcrumbs(crumbs->value);
    return {std::move(*this), term::Cmd()};
  }

  // Going into a child folder, the folder left is not among the new rows, so no row is selected
  // and the cursor stays on the first row.
  if (const auto* folder = std::any_cast<msgs::FolderMsg>(&msg)) {
    // Back in the parent, the cursor lands on the folder just left.
    std::string left_folder = folder_;
    folder_ = folder->value;
    term::Cmd cmd = getBooksCmd(msgs::DirectionStart, std::move(left_folder));
    return {std::move(*this), std::move(cmd)};
  }

  // The in-flight marker is cleared only by the answer to exactly the request it records, same
  // rows version and range.
  if (const auto* notes = std::any_cast<LinkNotesMsg>(&msg)) {
    if (linkNotesReading_ && linkNotesReading_->first == notes->Rows &&
        linkNotesReading_->second == std::pair(notes->From, notes->To)) {
      linkNotesReading_.reset();
    }
    // Notes of rows since replaced could mark rows that moved into their
    // places.
    if (notes->Rows != rowsVersion_) return {std::move(*this), term::Cmd()};
    // The decoration holds the notes through the shared pointer, so they live as long as the table
    // uses them.
    linkNotes_ = std::make_shared<const LinkNotesMsg>(*notes);
    table_.SetDecoration([notes = linkNotes_](const Book& book, int column) -> std::string {
      // Only the icon column carries a mark; the other cells get nothing added.
      if (column != 0) return {};
      const auto found = notes->Notes.find(book.ID);
      return found == notes->Notes.end() ? std::string() : found->second.Mark;
    });
    return {std::move(*this), term::Cmd()};
  }

  if (const auto* found = std::any_cast<SearchResultsMsg>(&msg)) {
    // An answer for a text since changed, or for a search since closed.
    if (!searching_ || found->Seq != searchSeq_) return {std::move(*this), term::Cmd()};
    // A problem or next-page token replaces the earlier one with every answer.
    searchProblem_ = found->Problem;
    searchNext_ = found->Next;
    // A further page is appended and keeps the cursor; searchMore allows the next read once this
    // one arrives.
    if (found->More) {
      searchReading_ = false;
      // A later page may have counted what the first left uncounted.
      if (found->Total) searchTotal_ = found->Total;
      std::vector<SearchRow> rows = results_.Data();
      rows.insert(rows.end(), found->Rows.begin(), found->Rows.end());
      const int index = results_.Index();
      term::Cmd cmd = results_.Replace(std::move(rows), index);
      return {std::move(*this), std::move(cmd)};
    }
    // The first page starts the results afresh from the top, and its total, present or not,
    // replaces the earlier one.
    searchLoaded_ = true;
    searchTotal_ = found->Total;
    term::Cmd cmd = results_.Reload(found->Rows, msgs::DirectionStart);
    return {std::move(*this), std::move(cmd)};
  }

  if (const auto* changed = std::any_cast<msgs::InputChangedMsg>(&msg)) {
    // The search is checked first: it types into the same footer input as the query.
    if (changed->Name == footer_.InputName() && searching_) {
      term::Cmd cmd = searchCmd(false);
      return {std::move(*this), std::move(cmd)};
    }
    // The query filters as it is typed: every change reads the folder again from the first row.
    if (changed->Name == footer_.InputName() && inputType_ == inputTypeQuery) {
      query_ = footer_.Text();
      // The filter line follows the query as it is typed.
      updateFilters();
      term::Cmd cmd = getBooksCmd(msgs::DirectionStart);
      return {std::move(*this), std::move(cmd)};
    }
    // A change of the pick list's text reloads its items.
    if (changed->Name == typeahead_.InputName()) {
      term::Cmd cmd = typeahead_.LoadItemsCmd();
      return {std::move(*this), std::move(cmd)};
    }
  }
  return {std::move(*this), term::Cmd()};
}

term::Cmd Model::handleKey(const term::KeyMsg& key) {
  // A message about the last key lasts until the next one.
  const bool edit_running = editListing_ != 0 && !editLabel_.empty() && footer_.Status() == editLabel_;
  if (!edit_running) footer_.SetStatus("");
  const Mode mode = CurrentMode();
  // Each ignored key resets the clock, so a burst is dropped while its keys come less than
  // kBurstGap apart: ignored at 0 ms and 250 ms, a key at 600 ms runs. ctrl+c is never dropped, so
  // quitting always works.
  if (mode == Mode::kListing && key.Key != "ctrl+c" && lastIgnored_ && now() - *lastIgnored_ < kBurstGap) {
    return ignored(key);
  }
  for (const KeyRow& row : Keys()) {
    if (row.mode == mode && row.key == key.Key) return (this->*row.action)(key);
  }
  // Any other key types its characters into an open input.
  if ((mode == Mode::kInput || mode == Mode::kPickList || mode == Mode::kSearch) && !key.Runes.empty()) {
    // In the listing and help, an unbound key does nothing.
    return editType(key);
  }
  return {};
}

term::Cmd Model::ignored(const term::KeyMsg& key) {
  lastIgnored_ = now();
  // A key is quoted by name, e.g. Ignored "n" while the edit ran; a paste is named as such rather
  // than shown.
  std::string shown = key.Paste ? "a paste" : "\"" + key.Key + "\"";
  footer_.SetStatus("Ignored " + shown + " while the edit ran");
  return {};
}

// The footer's input while it is open (an edit, a query or a search), otherwise the pick list's,
// so the shared edit keys act on whichever is in use.
textinput::TextInputModel& Model::activeInput() {
  return footer_.InputMode() ? footer_.EditInput() : typeahead_.EditInput();
}

// --- Listing ------------------------------------------------------------------

term::Cmd Model::keyUp(const term::KeyMsg&) { return table_.MoveUp(); }
term::Cmd Model::keyDown(const term::KeyMsg&) { return table_.MoveDown(); }
term::Cmd Model::keyFirst(const term::KeyMsg&) { return table_.MoveFirst(); }
term::Cmd Model::keyLast(const term::KeyMsg&) { return table_.MoveLast(); }
term::Cmd Model::keyPageUp(const term::KeyMsg&) { return table_.PageUp(); }
term::Cmd Model::keyPageDown(const term::KeyMsg&) { return table_.PageDown(); }

// Rows cannot be moved while a query filters them.
term::Cmd Model::keyMoveUp(const term::KeyMsg& key) {
  if (table_.Empty() || !query_.empty()) return {};
  // Presses while a move runs are counted and go as one move after it.
  if (moving_ && pendingMove_ <= 0) {
    // While a move runs, up presses count downward from zero; an up press while downward presses
    // are pending is refused through the busy check below.
    --pendingMove_;
    return {};
  }
  if (header_.Busy()) return ignored(key);
  return moveBy(-1);
}

term::Cmd Model::keyMoveDown(const term::KeyMsg& key) {
  if (table_.Empty() || !query_.empty()) return {};
  if (moving_ && pendingMove_ >= 0) {
    ++pendingMove_;
    return {};
  }
  if (header_.Busy()) return ignored(key);
  return moveBy(1);
}

// The move goes by the IDs of the neighbours at the target. E.g. rows [A, B, C, D] with the cursor
// on D and places −2: to is 1, so D goes between A and B; from A with places 2, to is 2, and A
// goes between C and D.
term::Cmd Model::moveBy(int places) {
  const auto& data = table_.Data();
  const int n = static_cast<int>(data.size());
  const int i = table_.Index();
  const int to = std::clamp(i + places, 0, n - 1);
  if (to == i || table_.Empty()) return {};
  auto id = [&](int at) { return data[static_cast<std::size_t>(at)].ID; };
  header_.SetBusy();
  // Moving up puts the row before the target row; moving down puts it after it. An absent
  // neighbour marks the first or last place.
  if (to < i) {
    // Before row `to`: between the rows at to − 1 and to.
    return to == 0 ? moveCmd(std::nullopt, id(0), to) : moveCmd(id(to - 1), id(to), to);
  }
  // After row `to`: between the rows at to and to + 1.
  return to == n - 1 ? moveCmd(id(n - 1), std::nullopt, to) : moveCmd(id(to), id(to + 1), to);
}

term::Cmd Model::keyParent(const term::KeyMsg& key) {
  // At the top level there is no parent to go to.
  if (folder_.empty()) return {};
  if (header_.Busy()) return ignored(key);
  return getParentCmd();
}

term::Cmd Model::keyOpenFolder(const term::KeyMsg& key) {
  if (table_.Empty()) return {};
  if (header_.Busy()) return ignored(key);
  const Book book = table_.Selection();
  if (!book.IsFolder) return {};
  // The folder changes before the load, which reads it and starts on the first row.
  folder_ = book.ID;
  return getBooksCmd(msgs::DirectionStart);
}

term::Cmd Model::keyOpen(const term::KeyMsg& key) {
  if (table_.Empty()) return {};
  if (header_.Busy()) return ignored(key);
  if (table_.Selection().IsFolder) return keyOpenFolder(key);
  return openURLCmd();
}

// The query input has no length limit and does not lock the header: its changes only filter the
// listing.
term::Cmd Model::keySearch(const term::KeyMsg& key) {
  if (header_.Busy()) return ignored(key);
  inputType_ = inputTypeQuery;
  footer_.StartInputMode("Query: ", "", 0);
  return {};
}

term::Cmd Model::keyClear(const term::KeyMsg& key) {
  if (query_.empty()) return {};
  if (header_.Busy()) return ignored(key);
  query_.clear();
  updateFilters();
  // The current row is kept by its ID across the reload, if it is still among the new rows.
  return getBooksCmd(msgs::DirectionNone, table_.Selection().ID);
}

term::Cmd Model::keyReload(const term::KeyMsg& key) {
  if (header_.Busy()) return ignored(key);
  return getBooksCmd(msgs::DirectionNone, table_.Selection().ID);
}

// The header stays busy until the input is confirmed and its edit's listing arrives, or it is
// cancelled.
void Model::openInput(InputType type, std::string text) {
  inputType_ = type;
  footer_.StartInputMode(promptOf(type), std::move(text), kMaxTextChars);
  header_.SetBusy();
}

term::Cmd Model::keyEditURL(const term::KeyMsg& key) {
  if (table_.Empty() || table_.Selection().IsFolder) return {};
  if (header_.Busy()) return ignored(key);
  openInput(inputTypeURL, table_.Selection().URL.value_or(""));
  return {};
}

term::Cmd Model::keyEditName(const term::KeyMsg& key) {
  if (table_.Empty()) return {};
  if (header_.Busy()) return ignored(key);
  openInput(inputTypeName, table_.Selection().Name);
  return {};
}

term::Cmd Model::keyAddFolder(const term::KeyMsg& key) {
  if (header_.Busy()) return ignored(key);
  openInput(inputTypeFolder, "");
  return {};
}

term::Cmd Model::keyAddBookmark(const term::KeyMsg& key) {
  if (header_.Busy()) return ignored(key);
  openInput(inputTypeBookmark, "");
  return {};
}

term::Cmd Model::keyAddTag(const term::KeyMsg& key) {
  if (table_.Empty() || table_.Selection().IsFolder) return {};
  if (header_.Busy()) return ignored(key);
  // Add and remove tag lock the header before opening their pick list; change parent does not.
  header_.SetBusy();
  return startTypeahead(operationAddTag);
}

term::Cmd Model::keyRemoveTag(const term::KeyMsg& key) {
  if (table_.Empty() || table_.Selection().IsFolder) return {};
  if (header_.Busy()) return ignored(key);
  header_.SetBusy();
  return startTypeahead(operationRemoveTag);
}

term::Cmd Model::keyChangeParent(const term::KeyMsg& key) {
  if (table_.Empty()) return {};
  if (header_.Busy()) return ignored(key);
  return startTypeahead(operationChangeParent);
}

term::Cmd Model::keyRemoveParent(const term::KeyMsg& key) {
  // A row without a parent has nothing to remove.
  if (table_.Empty() || !table_.Selection().ParentID.has_value()) return {};
  if (header_.Busy()) return ignored(key);
  return removeParentCmd();
}

term::Cmd Model::keyDelete(const term::KeyMsg& key) {
  if (table_.Empty()) return {};
  if (header_.Busy()) return ignored(key);
  header_.SetBusy();
  return deleteBookCmd();
}

term::Cmd Model::keyUndo(const term::KeyMsg& key) {
  if (header_.Busy()) return ignored(key);
  header_.SetBusy();
  return undoCmd();
}

term::Cmd Model::keyHelp(const term::KeyMsg&) {
  help_.ShowHelp();
  return {};
}

term::Cmd Model::keyQuit(const term::KeyMsg&) { return term::Quit(); }

// --- Footer input -------------------------------------------------------------

term::Cmd Model::inputCancel(const term::KeyMsg&) {
  // Cancelling the query input drops the query and reads the folder unfiltered from the first row.
  const bool search = inputType_ == inputTypeQuery;
  footer_.StopInputMode();
  header_.SetFree();
  term::Cmd cmd;
  if (search) {
    query_.clear();
    cmd = getBooksCmd(msgs::DirectionStart);
  }
  // An edit input cancelled keeps the query in effect; the filter line
  // keeps showing it.
  updateFilters();
  inputType_ = inputTypeNone;
  return cmd;
}

// The query input just closes, keeping the query it already applied while typed.
term::Cmd Model::inputConfirm(const term::KeyMsg&) {
  term::Cmd cmd;
  if (inputType_ != inputTypeQuery && inputType_ != inputTypeNone) {
    header_.SetBusy();
    // The text is kept for an ErrorMsg to reopen the input with, and is read before the input
    // closes.
    retry_ = Retry{inputType_, operationNone, footer_.Text()};
    cmd = inputEditCmd(inputType_, footer_.Text());
  }
  footer_.StopInputMode();
  updateFilters();
  inputType_ = inputTypeNone;
  return cmd;
}

term::Cmd Model::editLeft(const term::KeyMsg&) {
  activeInput().MoveLeft();
  return {};
}
term::Cmd Model::editRight(const term::KeyMsg&) {
  activeInput().MoveRight();
  return {};
}
term::Cmd Model::editHome(const term::KeyMsg&) {
  activeInput().MoveHome();
  return {};
}
term::Cmd Model::editEnd(const term::KeyMsg&) {
  activeInput().MoveEnd();
  return {};
}
term::Cmd Model::editWordLeft(const term::KeyMsg&) {
  activeInput().MoveWordLeft();
  return {};
}
term::Cmd Model::editWordRight(const term::KeyMsg&) {
  activeInput().MoveWordRight();
  return {};
}
term::Cmd Model::editBackspace(const term::KeyMsg&) { return activeInput().Delete(); }
term::Cmd Model::editDelete(const term::KeyMsg&) { return activeInput().DeleteForward(); }
term::Cmd Model::editDeleteWord(const term::KeyMsg&) { return activeInput().DeleteWordBack(); }
term::Cmd Model::editDeleteToStart(const term::KeyMsg&) { return activeInput().DeleteToStart(); }
term::Cmd Model::editDeleteToEnd(const term::KeyMsg&) { return activeInput().DeleteToEnd(); }
term::Cmd Model::editType(const term::KeyMsg& key) { return activeInput().Insert(key.Runes); }

// A paste longer than the input's limit is cut, and the footer says so.
term::Cmd Model::editPaste(const term::KeyMsg& key) {
  textinput::TextInputModel& input = activeInput();
  auto pasted = input.Paste(key.Runes);
  if (pasted.Cut) {
    footer_.SetStatus("Paste cut to the limit of " + std::to_string(input.MaxChars()) + " characters");
  }
  return std::move(pasted.Cmd);
}

// --- Pick list ----------------------------------------------------------------

term::Cmd Model::pickUp(const term::KeyMsg&) { return typeahead_.MoveUp(); }
term::Cmd Model::pickDown(const term::KeyMsg&) { return typeahead_.MoveDown(); }

term::Cmd Model::pickCancel(const term::KeyMsg&) {
  header_.SetFree();
  typeahead_.StopTypeahead();
  return {};
}

// The selection and the typed text are read before the pick list closes.
term::Cmd Model::pickConfirm(const term::KeyMsg&) {
  // Nothing to pick yet (the first load has not arrived, or nothing
  // matches): an empty value would only be refused.
  if (typeahead_.Table().Empty()) return {};
  const typeahead::TypeaheadItem choice = typeahead_.Selection();
  const std::string typed = typeahead_.Input().Text();
  typeahead_.StopTypeahead();
  if (operation_ == operationNone) return {};
  // The typed text, not the picked value, is what a failure restores.
  retry_ = Retry{inputTypeNone, operation_, typed};
  return typeaheadEditCmd(operation_, choice.Value);
}

// --- Search of the whole collection ------------------------------------------------

term::Cmd Model::keySearchAll(const term::KeyMsg& key) {
  // The search does not lock the header; a busy header refuses to start one.
  if (header_.Busy()) return ignored(key);
  searching_ = true;
  // The input's limit in characters is the core's in bytes: a text of wider
  // characters that is still too long is refused by the core, with a
  // message.
  footer_.StartInputMode("Search: ", "", static_cast<int>(kMaxSearchBytes));
  // An empty text reads nothing: this only clears what an earlier search
  // left.
  return searchCmd(false);
}

// Another page is read when the cursor comes within kSearchAhead rows of the end, a next page
// exists and none is being read; e.g. with 100 rows held, once the index reaches 100 −
// kSearchAhead.
term::Cmd Model::searchMore(term::Cmd moved) {
  const int rows = static_cast<int>(results_.Data().size());
  if (!searchNext_ || searchReading_ || results_.Index() < rows - kSearchAhead) return moved;
  searchReading_ = true;
  return term::Batch({std::move(moved), searchCmd(true)});
}

// Only moves that go down can come near the end, so only they may read more.
term::Cmd Model::searchUp(const term::KeyMsg&) { return results_.MoveUp(); }
term::Cmd Model::searchDown(const term::KeyMsg&) { return searchMore(results_.MoveDown()); }
term::Cmd Model::searchFirst(const term::KeyMsg&) { return results_.MoveFirst(); }
term::Cmd Model::searchLast(const term::KeyMsg&) { return searchMore(results_.MoveLast()); }
term::Cmd Model::searchPageUp(const term::KeyMsg&) { return results_.PageUp(); }
term::Cmd Model::searchPageDown(const term::KeyMsg&) { return searchMore(results_.PageDown()); }

// A folder match goes to that folder; any other match opens its URL (empty when it has none).
term::Cmd Model::searchOpen(const term::KeyMsg& key) {
  if (results_.Empty()) return {};
  const SearchRow row = results_.Selection();
  if (row.Item.IsFolder) return searchGoTo(key);
  return openURLCmd(row.Item.URL.value_or(""));
}

term::Cmd Model::searchRight(const term::KeyMsg& key) {
  // Inside the text the key moves the text's cursor; at its end there is
  // nothing to move over, and it goes to the match.
  const textinput::TextInputModel& input = footer_.Input();
  // The cursor counts characters, not bytes: in "ab" with the cursor at 2 the key goes to the
  // match.
  if (input.Index() < utils::CharCount(input.Text())) return editRight(key);
  return searchGoTo(key);
}

// The match's parent becomes the folder, the top level when it has none, and the listing lands on
// the match by its ID.
term::Cmd Model::searchGoTo(const term::KeyMsg& key) {
  if (results_.Empty()) return {};
  if (header_.Busy()) return ignored(key);
  const SearchRow row = results_.Selection();
  (void)searchClose(key);
  folder_ = row.Item.ParentID.value_or("");
  // A filter of the folder's own rows could hide the match.
  if (!query_.empty()) {
    query_.clear();
    updateFilters();
  }
  return getBooksCmd(msgs::DirectionStart, row.Item.ID);
}

// The sequence bump makes answers for the closed search count as stale, and the results empty so
// the next search starts blank.
term::Cmd Model::searchClose(const term::KeyMsg&) {
  // The listing stayed as it was under the search: closing shows it again
  // with the same row selected.
  searching_ = false;
  ++searchSeq_;
  footer_.StopInputMode();
  (void)results_.Reload({}, msgs::DirectionStart);
  return {};
}

// --- Help ---------------------------------------------------------------------

term::Cmd Model::helpUp(const term::KeyMsg&) {
  help_.ScrollUp();
  return {};
}
term::Cmd Model::helpDown(const term::KeyMsg&) {
  help_.ScrollDown();
  return {};
}
term::Cmd Model::helpClose(const term::KeyMsg&) {
  help_.HideHelp();
  return {};
}

// --- Layout -------------------------------------------------------------------

void Model::resize() {
  // The pick list and help take their heights apart from the tables, since they replace the body
  // below the header.
  header_.Resize(width_);
  footer_.Resize(width_);
  table_.SetBorders(!compact());
  // The compact layout keeps the title line, the table's header row and its
  // separator, and the footer's two lines: 1 + 2 + 2 around the rows.
  table_.Resize(width_, compact() ? height_ - 3 : height_ - 8);
  results_.SetBorders(!compact());
  results_.Resize(width_, compact() ? height_ - 3 : height_ - 8);
  typeahead_.Resize(width_, height_ - 4);
  help_.Resize(width_, height_ - 5);
}

void Model::updateFilters() {
  if (query_.empty()) {
    footer_.SetFilters({});
  } else {
    footer_.SetFilters({"Query: " + query_});
  }
}

// One-shot: the remembered ID is cleared whether or not it is found; not found returns no command,
// so the reload's own stands.
term::Cmd Model::selectRemembered() {
  if (selectID_.empty()) return {};
  const auto& rows = table_.Data();
  const auto found = std::ranges::find_if(rows, [&](const Book& b) { return b.ID == selectID_; });
  selectID_.clear();
  if (found == rows.end()) return {};
  return table_.Select(static_cast<int>(found - rows.begin()));
}

term::Cmd Model::followLinkNotes() {
  // The footer gives the selected row's reason while nothing else is said
  // there.
  std::string reason;
  if (CurrentMode() == Mode::kListing && !table_.Empty() && linkNotes_ && linkNotes_->Rows == rowsVersion_) {
    const auto found = linkNotes_->Notes.find(table_.Selection().ID);
    if (found != linkNotes_->Notes.end()) reason = found->second.Reason;
  }
  // The selected row's reason shows only over an empty status or the reason shown before, so other
  // messages are not overwritten; a row without a note clears the old reason.
  if (footer_.Status().empty() || footer_.Status() == linkReason_) footer_.SetStatus(reason);
  linkReason_ = std::move(reason);

  if (table_.Empty()) return {};
  // The rows of the frame and of a frame's height before and after it are
  // read in one go: a key press moves the frame by a row or a page, and
  // reads again only when it leaves them.
  const int size = static_cast<int>(table_.Frame().size());
  // The first row of the frame.
  const int start = table_.Index() - table_.Cursor();
  const int rows = static_cast<int>(table_.Data().size());
  const bool covered =
      linkNotes_ && linkNotes_->Rows == rowsVersion_ && linkNotes_->From <= start && start + size <= linkNotes_->To;
  if (covered) return {};
  // e.g. a frame of 20 rows starting at row 40 of 200 reads rows 20 to 80, clamped to the rows
  // that exist.
  const int from = std::max(0, start - size);
  const int to = std::min(rows, start + 2 * size);
  // A read still running that covers the frame is awaited rather than asked again.
  if (linkNotesReading_ && linkNotesReading_->first == rowsVersion_ && linkNotesReading_->second.first <= start &&
      start + size <= linkNotesReading_->second.second) {
    return {};
  }
  linkNotesReading_ = std::pair(rowsVersion_, std::pair(from, to));
  return linkNotesCmd(from, to);
}

std::string Model::bodyView() const {
  if (searching_) {
    if (!results_.Data().empty()) return results_.View();
    if (!searchProblem_.empty()) return "  " + term::Printable(searchProblem_, term::Breaks::kReplace);
    const std::string& text = footer_.Text();
    // Text of only spaces and tabs counts as empty, and the hint is shown instead.
    if (text.find_first_not_of(" \t") == std::string::npos) {
      return "  Type words in any order, \"a phrase\" or #tag — esc goes back";
    }
    // Before the first answer for the text the body says it is searching; after one, that nothing
    // matches.
    return searchLoaded_ ? "  Nothing matches" : "  Searching…";
  }
  // An empty folder says how to fill it rather than showing nothing.
  if (!loaded_) return upgrading_ ? "  Upgrading the database file… (once, after an update)" : "  Loading…";
  // A query longer than two bytes gets the hint for clearing it; a shorter one, or none, gets the
  // empty-folder hint.
  if (table_.Data().empty()) {
    return "  " + std::string(query_.size() > 2 ? "Nothing matches the query — c clears it"
                                                : "Empty — b adds a bookmark, + a folder");
  }
  return table_.View();
}

// Before the first size (height 0) the full layout is used.
bool Model::compact() const { return height_ > 0 && height_ < kFullLayoutHeight; }

std::string Model::View() const {
  if (height_ > 0 && height_ < kMinHeight) return term::Cut("Window too small", width_);
  if (compact()) return compactView();
  const std::string header = header_.View();
  std::string out = header + "\n\n";
  if (help_.HelpMode()) return out + help_.View();
  if (typeahead_.TypeaheadMode()) return out + typeahead_.View();

  // The gap puts the footer's last line on the terminal's last line.
  const std::string table = bodyView();
  // The 5 are the two blank lines and the footer's three: a 30-row window with a 2-line header and
  // 10-line table gets a gap of 13, and 2 + 1 + 10 + 1 + 13 + 3 make 30.
  const int gap = height_ - lineCount(header) - lineCount(table) - 5;
  out += table;
  out += "\n\n";
  if (gap > 0) out.append(static_cast<std::size_t>(gap), '\n');
  out += footer_.View();
  return out;
}

// A low window drops the rules and the blank lines, so that the rows keep the
// room: the title line, the table without its top and bottom border, and the
// footer without its rule, which stays on the last line.
std::string Model::compactView() const {
  // Splits at each newline, keeping empty pieces, so a trailing newline gives an empty last line.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\n', start);
      out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) return out;
      start = end + 1;
    }
  };
  const std::vector<std::string> header = lines(header_.View());
  // The header's second line is the title when there is one; otherwise its only line.
  std::string out = header.size() > 1 ? header[1] : header.front();
  out += "\n";
  if (help_.HelpMode()) return out + help_.View();
  if (typeahead_.TypeaheadMode()) return out + typeahead_.View();
  const std::string table = bodyView();
  const std::vector<std::string> footer = lines(footer_.View());
  // A window of 12 rows with a 9-line table gives a gap of 0; a negative gap counts as 0.
  const int gap = height_ - 1 - lineCount(table) - 2;
  out += table;
  // One newline ends the table's last line; the gap adds blank lines so the footer ends on the
  // last row.
  out.append(static_cast<std::size_t>(std::max(0, gap)) + 1, '\n');
  // The footer's first line, its rule, is left out.
  for (std::size_t i = 1; i < footer.size(); ++i) out += footer[i] + (i + 1 < footer.size() ? "\n" : "");
  return out;
}

}  // namespace sorvane::tui::booksview
