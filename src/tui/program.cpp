#include "tui/program.hpp"

#include "sys/system.hpp"
#include "term/console.hpp"
#include "tui/utils/colors.hpp"

namespace sorvane::tui {

errors::Result<std::optional<errors::Error>> TerminalProgram::Run() const {
  auto ended = term::Run(root_, options_);
  if (!ended) return std::unexpected(ended.error());
  if (ended->ActiveView() == msgs::ViewError && ended->ErrorView().Err()) return ended->ErrorView().Err();
  return std::optional<errors::Error>();
}

TerminalProgram Program(booksview::Env env, term::ProgramOptions options) {
  options.alt_screen = true;
  const sys::System& system = sys::System::Real();
  // The interface draws on a terminal; NO_COLOR and TERM=dumb take its
  // colours, not the attributes that show the selection.
  const term::ColorProfile colors = term::DetectColorProfile(true, system.getenv);
  utils::SetColors(colors == term::ColorProfile::kANSI ? colors : term::ColorProfile::kMono);
  // The interface owns the screen: an upgrade of the file is told in its
  // first frame, not on standard error.
  if (!env.Upgrade) env.Upgrade = std::make_shared<booksview::UpgradeWatch>();
  sorvane::SetUpgradeNotice(
      {.Started = [watch = env.Upgrade](const std::string&) { watch->Started(); }, .Finished = {}});
  return TerminalProgram(model<booksview::Model>(booksview::InitialModel(std::move(env))), std::move(options));
}

}  // namespace sorvane::tui
