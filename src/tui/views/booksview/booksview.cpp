#include "tui/views/booksview/booksview.hpp"

#include <algorithm>
#include <string_view>

namespace sorvane::tui::booksview {
namespace {

std::string formatIsFolder(const Book& book) { return book.IsFolder ? "📁" : "📖"; }
std::string formatName(const Book& book) { return book.Name; }
std::string formatURL(const Book& book) { return book.URL.value_or(""); }
std::string formatTags(const Book& book) {
  std::string out;
  for (const std::string& tag : book.Tags) {
    if (!out.empty()) out += ", ";
    out += tag;
  }
  return out;
}

term::Style styleIsFolder(const Book&, bool, bool) { return term::Style().Align(term::Alignment::kCenter); }

term::Style styleURLNameTags(const Book& book, bool selected, bool header) {
  if (header) return term::Style().Bold().Foreground(3);
  term::Style style;
  if (book.IsFolder) style = style.Foreground(4);
  if (selected) style = style.Bold().Underline();
  return style;
}

std::vector<scrolltable::ColumnDefinition<Book>> bookColumns() {
  using scrolltable::ColumnModeDynamic;
  using scrolltable::ColumnModeStatic;
  return {
      {ColumnModeStatic, 4, "", styleIsFolder, formatIsFolder},
      {ColumnModeDynamic, 0, "Name", styleURLNameTags, formatName},
      {ColumnModeDynamic, 0, "URL", styleURLNameTags, formatURL},
      {ColumnModeDynamic, 0, "Tags", styleURLNameTags, formatTags},
  };
}

int lineCount(const std::string& text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

Model::Model()
    : header_("BooksHeader", "  Sorvane"),
      footer_("BooksFooter"),
      table_("BooksTable", bookColumns(), false),
      help_("BooksHelp", help::BooksContexts(), help::BooksBindings()),
      typeahead_(typeahead::InitialModel("BooksTypeahead")) {}

Model Model::InitialModel(Env env) {
  Model m;
  if (!env.OpenURL) env.OpenURL = StartURLOpener;
  m.env_ = std::move(env);
  return m;
}

term::Cmd Model::Init() const { return listingCmd(listingSeq_, msgs::DirectionStart); }

std::pair<Model, term::Cmd> Model::Update(const term::Msg& msg) const {
  Model m = *this;
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return m.handleKey(*key);

  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    m.width_ = size->Width;
    m.height_ = size->Height;
    m.resize();
    // The cursor went back to the first row: the header follows it.
    term::Cmd cmd;
    if (!m.table_.Empty()) cmd = m.getBreadcrumbsCmd();
    return {std::move(m), std::move(cmd)};
  }

  if (const auto* listing = std::any_cast<msgs::DataMsg<Book>>(&msg)) {
    if (listing->Name != m.table_.Name()) return {std::move(m), term::Cmd()};
    // Only the listing that follows an edit frees the lock: a listing from a
    // search or an earlier reload says nothing about the edit still running.
    if (m.editListing_ != 0 && listing->Seq == m.editListing_) {
      m.editListing_ = 0;
      m.header_.SetFree();
    }
    // A late answer to an older request would show rows that match neither
    // the folder nor the query on screen.
    if (listing->Seq < m.listingSeq_) return {std::move(m), term::Cmd()};
    term::Cmd cmd = m.table_.Reload(listing->Data, listing->Move);
    return {std::move(m), std::move(cmd)};
  }

  if (const auto* items = std::any_cast<msgs::DataMsg<typeahead::TypeaheadItem>>(&msg)) {
    if (items->Name != m.typeahead_.TableName()) return {std::move(m), term::Cmd()};
    term::Cmd cmd = m.typeahead_.Loaded(*items);
    return {std::move(m), std::move(cmd)};
  }

  if (const auto* selection = std::any_cast<msgs::SelectionChangedMsg<Book>>(&msg)) {
    if (selection->Name != m.table_.Name() || m.table_.Empty()) return {std::move(m), term::Cmd()};
    term::Cmd cmd = m.getBreadcrumbsCmd();
    return {std::move(m), std::move(cmd)};
  }

  if (const auto* crumbs = std::any_cast<CrumbsMsg>(&msg)) {
    if (crumbs->Seq >= m.crumbsSeq_) m.header_.SetBreadcrumbs(crumbs->Crumbs.value);
    return {std::move(m), term::Cmd()};
  }
  if (const auto* crumbs = std::any_cast<msgs::BreadcrumbsMsg>(&msg)) {
    m.header_.SetBreadcrumbs(crumbs->value);
    return {std::move(m), term::Cmd()};
  }

  if (const auto* folder = std::any_cast<msgs::FolderMsg>(&msg)) {
    m.folder_ = folder->value;
    term::Cmd cmd = m.getBooksCmd(msgs::DirectionStart);
    return {std::move(m), std::move(cmd)};
  }

  if (const auto* changed = std::any_cast<msgs::InputChangedMsg>(&msg)) {
    if (changed->Name == m.footer_.InputName() && m.inputType_ == inputTypeQuery) {
      m.query_ = m.footer_.Text();
      term::Cmd cmd = m.getBooksCmd(msgs::DirectionStart);
      return {std::move(m), std::move(cmd)};
    }
    if (changed->Name == m.typeahead_.InputName()) {
      term::Cmd cmd = m.typeahead_.LoadItemsCmd();
      return {std::move(m), std::move(cmd)};
    }
  }
  return {std::move(m), term::Cmd()};
}

std::pair<Model, term::Cmd> Model::handleKey(const term::KeyMsg& key) {
  if (footer_.InputMode()) return inputKey(key);
  if (typeahead_.TypeaheadMode()) return typeaheadKey(key);
  if (help_.HelpMode()) return helpKey(key);
  return browsingKey(key);
}

std::pair<Model, term::Cmd> Model::browsingKey(const term::KeyMsg& key) {
  const std::string& k = key.Key;
  const bool busy = header_.Busy();
  const bool selection = !table_.Empty();
  term::Cmd cmd;

  if (k == "up") {
    cmd = table_.MoveUp();
  } else if (k == "down") {
    cmd = table_.MoveDown();
  } else if ((k == "enter" || k == "right") && selection && !busy) {
    const Book book = table_.Selection();
    if (book.IsFolder) {
      folder_ = book.ID;
      cmd = getBooksCmd(msgs::DirectionStart);
    } else if (k == "enter") {
      cmd = openURLCmd();
    }
  } else if (k == "left" && !folder_.empty() && !busy) {
    cmd = getParentCmd();
  } else if (k == "s" && !busy) {
    inputType_ = inputTypeQuery;
    footer_.StartInputMode("Query: ", "", 0);
  } else if (k == "c" && !query_.empty() && !busy) {
    query_.clear();
    updateFilters();
    cmd = getBooksCmd(msgs::DirectionNone);
  } else if (k == "r" && !busy) {
    cmd = getBooksCmd(msgs::DirectionNone);
  } else if (k == "?") {
    help_.ShowHelp();
  } else if (k == "q" || k == "ctrl+c") {
    cmd = term::Quit();
  } else if (busy) {
    // Every key below starts an edit, and one edit runs at a time.
  } else if (k == "u" && selection && !table_.Selection().IsFolder) {
    inputType_ = inputTypeURL;
    footer_.StartInputMode("URL: ", table_.Selection().URL.value_or(""), kMaxTextChars);
    header_.SetBusy();
  } else if (k == "n" && selection) {
    inputType_ = inputTypeName;
    footer_.StartInputMode("Name: ", table_.Selection().Name, kMaxTextChars);
    header_.SetBusy();
  } else if (k == "+") {
    inputType_ = inputTypeFolder;
    footer_.StartInputMode("Folder: ", "", kMaxTextChars);
    header_.SetBusy();
  } else if (k == "b") {
    inputType_ = inputTypeBookmark;
    footer_.StartInputMode("Bookmark: ", "", kMaxTextChars);
    header_.SetBusy();
  } else if ((k == "t" || k == "T") && selection && !table_.Selection().IsFolder) {
    header_.SetBusy();
    cmd = startTypeahead(k == "t" ? operationAddTag : operationRemoveTag);
  } else if (k == "p" && selection) {
    cmd = startTypeahead(operationChangeParent);
  } else if (k == "P" && selection && table_.Selection().ParentID.has_value()) {
    cmd = removeParentCmd();
  } else if (k == "D" && selection) {
    header_.SetBusy();
    cmd = deleteBookCmd();
  } else if ((k == "ctrl+up" || k == "ctrl+down") && selection && query_.empty()) {
    const auto& data = table_.Data();
    const int n = static_cast<int>(data.size());
    const int i = table_.Index();
    auto id = [&](int at) { return data[static_cast<std::size_t>(at)].ID; };
    if (k == "ctrl+up" && i >= 1) {
      header_.SetBusy();
      cmd = i == 1 ? moveCmd(std::nullopt, id(0), msgs::DirectionUp) : moveCmd(id(i - 2), id(i - 1), msgs::DirectionUp);
    } else if (k == "ctrl+down" && i < n - 1) {
      header_.SetBusy();
      cmd = i == n - 2 ? moveCmd(id(n - 1), std::nullopt, msgs::DirectionDown)
                       : moveCmd(id(i + 1), id(i + 2), msgs::DirectionDown);
    }
  }
  return {std::move(*this), std::move(cmd)};
}

std::pair<Model, term::Cmd> Model::inputKey(const term::KeyMsg& key) {
  const std::string& k = key.Key;
  term::Cmd cmd;
  if (k == "esc") {
    const bool search = inputType_ == inputTypeQuery;
    footer_.StopInputMode();
    header_.SetFree();
    if (search) {
      query_.clear();
      cmd = getBooksCmd(msgs::DirectionStart);
    }
    // An edit input cancelled keeps the query in effect; the filter line
    // keeps showing it.
    updateFilters();
    inputType_ = inputTypeNone;
  } else if (k == "enter") {
    if (inputType_ != inputTypeQuery && inputType_ != inputTypeNone) {
      header_.SetBusy();
      cmd = inputEditCmd(inputType_, footer_.Text());
    }
    footer_.StopInputMode();
    updateFilters();
    inputType_ = inputTypeNone;
  } else if (k == "left") {
    footer_.MoveLeft();
  } else if (k == "right") {
    footer_.MoveRight();
  } else if (k == "backspace") {
    cmd = footer_.Delete();
  } else if (k == "ctrl+c") {
    cmd = term::Quit();
  } else {
    cmd = footer_.Insert(key.Runes);
  }
  return {std::move(*this), std::move(cmd)};
}

std::pair<Model, term::Cmd> Model::typeaheadKey(const term::KeyMsg& key) {
  const std::string& k = key.Key;
  term::Cmd cmd;
  if (k == "up") {
    cmd = typeahead_.MoveUp();
  } else if (k == "down") {
    cmd = typeahead_.MoveDown();
  } else if (k == "left") {
    typeahead_.MoveLeft();
  } else if (k == "right") {
    typeahead_.MoveRight();
  } else if (k == "esc") {
    header_.SetFree();
    typeahead_.StopTypeahead();
  } else if (k == "enter") {
    // Nothing to pick yet (the first load has not arrived, or nothing
    // matches): an empty value would only end in the error view.
    if (typeahead_.Table().Empty()) return {std::move(*this), term::Cmd()};
    const typeahead::TypeaheadItem choice = typeahead_.Selection();
    typeahead_.StopTypeahead();
    if (operation_ != operationNone) cmd = typeaheadEditCmd(operation_, choice.Value);
  } else if (k == "backspace") {
    cmd = typeahead_.Delete();
  } else if (k == "ctrl+c") {
    cmd = term::Quit();
  } else {
    cmd = typeahead_.Insert(key.Runes);
  }
  return {std::move(*this), std::move(cmd)};
}

std::pair<Model, term::Cmd> Model::helpKey(const term::KeyMsg& key) {
  term::Cmd cmd;
  if (key.Key == "esc" || key.Key == "q") {
    help_.HideHelp();
  } else if (key.Key == "ctrl+c") {
    cmd = term::Quit();
  }
  return {std::move(*this), std::move(cmd)};
}

void Model::resize() {
  header_.Resize(width_);
  footer_.Resize(width_);
  table_.Resize(width_, height_ - 8);
  typeahead_.Resize(width_, height_ - 4);
}

void Model::updateFilters() {
  if (query_.empty()) {
    footer_.SetFilters({});
  } else {
    footer_.SetFilters({"Query: " + query_});
  }
}

std::string Model::View() const {
  const std::string header = header_.View();
  std::string out = header + "\n\n";
  if (help_.HelpMode()) return out + help_.View();
  if (typeahead_.TypeaheadMode()) return out + typeahead_.View();

  // The gap puts the footer's last line on the terminal's last line.
  const std::string table = table_.View();
  const int gap = height_ - lineCount(header) - lineCount(table) - 5;
  out += table;
  out += "\n\n";
  if (gap > 0) out.append(static_cast<std::size_t>(gap), '\n');
  out += footer_.View();
  return out;
}

}  // namespace sorvane::tui::booksview
