#pragma once

// The books view: the main screen of the terminal interface. It lists one
// folder's children in manual order, walks into and out of folders, searches,
// opens bookmarks, and runs every editing flow through the core API in the
// background.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sorvane.hpp"
#include "errors/error.hpp"
#include "term/program.hpp"
#include "tui/controls/footer/footer.hpp"
#include "tui/controls/header/header.hpp"
#include "tui/controls/help/help.hpp"
#include "tui/controls/scrolltable/scrolltable.hpp"
#include "tui/controls/typeahead/typeahead.hpp"
#include "tui/msgs/msgs.hpp"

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

// What the view needs of the world.
struct Env {
  // The database every core call uses; absent: the configured one.
  std::optional<std::string> DB;
  // Opens a URL with the system's default handler without waiting for it.
  // Empty: StartURLOpener.
  std::function<errors::Result<void>(const std::string& url)> OpenURL;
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

class Model {
 public:
  // The top level, not busy, no query, sizes 0.
  static Model InitialModel(Env env = {});

  // The first listing, from the first row.
  term::Cmd Init() const;
  std::pair<Model, term::Cmd> Update(const term::Msg& msg) const;
  std::string View() const;

  // For the shell's tests and the benchmarks: what the view is showing.
  const std::string& Folder() const { return folder_; }
  const std::string& Query() const { return query_; }
  bool Busy() const { return header_.Busy(); }
  InputType CurrentInput() const { return inputType_; }
  const scrolltable::ScrolltableModel<Book>& Table() const { return table_; }

 private:
  // Character limits of the inputs, and the typed characters from which a
  // pick list is filtered.
  static constexpr int kMaxTextChars = 2048;
  static constexpr int kMaxTagChars = 128;
  static constexpr int kMinFilterChars = 3;

  Model();

  std::pair<Model, term::Cmd> handleKey(const term::KeyMsg& key);
  std::pair<Model, term::Cmd> browsingKey(const term::KeyMsg& key);
  std::pair<Model, term::Cmd> inputKey(const term::KeyMsg& key);
  std::pair<Model, term::Cmd> typeaheadKey(const term::KeyMsg& key);
  std::pair<Model, term::Cmd> helpKey(const term::KeyMsg& key);

  void resize();
  void updateFilters();

  // Command makers. Each captures what it needs at the moment it is made.
  term::Cmd getBooksCmd(msgs::Direction move);
  term::Cmd listingCmd(std::uint64_t seq, msgs::Direction move) const;
  term::Cmd getBreadcrumbsCmd();
  term::Cmd getParentCmd() const;
  term::Cmd openURLCmd() const;

  // The editing flows: the core call, then the listing it leads to.
  using Edit = std::function<errors::Result<void>(const Env& env)>;
  term::Cmd editCmd(Edit edit, msgs::Direction move);
  term::Cmd inputEditCmd(InputType type, const std::string& text);
  term::Cmd typeaheadEditCmd(Operation op, const std::string& value);
  term::Cmd removeParentCmd();
  term::Cmd deleteBookCmd();
  // moveToStartCmd (no previous), moveToEndCmd (no next), moveBetweenCmd.
  term::Cmd moveCmd(const std::optional<std::string>& previous, const std::optional<std::string>& next,
                    msgs::Direction move);
  term::Cmd startTypeahead(Operation op);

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

  Env env_;
  // Numbers of the newest listing and breadcrumbs requests: answers to older
  // ones arrive late and are dropped.
  std::uint64_t listingSeq_ = 1;  // Init's listing is the first
  std::uint64_t crumbsSeq_ = 0;
  // The listing that follows the running edit; only it frees the busy flag.
  std::uint64_t editListing_ = 0;
};

using model = Model;

inline Model InitialModel(Env env = {}) { return Model::InitialModel(std::move(env)); }

}  // namespace sorvane::tui::booksview
