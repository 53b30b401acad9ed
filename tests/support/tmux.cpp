/*
 * Drives programs under test through a private tmux server. RunProcess spawns each tmux client and
 * collects its output in unnamed files. Tmux writes a config into its TempDir, starts a session,
 * sends keys and polls captures. Captures keep their escape sequences (-e), and parseStyled turns
 * them into a Screen holding plain text and a per-line bold-and-underlined flag. A pane counts as
 * ended only when tmux reports pane_dead and the wrapper shell has also written a readable status
 * file, so Snapshot, Dead and WaitForExit agree. Every client call goes through Tmux::tmux, which
 * adds the socket and config and drops TMUX from the environment.
 */
#include "support/tmux.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace sorvane::testing {

namespace {

// An unnamed file that disappears with its last descriptor: the child writes
// its output there, so a chatty child can never block on a full pipe.
int anonymousFile() {
  const char* base = std::getenv("TMPDIR");
  // O_TMPFILE takes a directory, not a file name, and returns a negative descriptor where the
  // filesystem does not support it, which RunProcess reports. O_CLOEXEC keeps the descriptor out
  // of the child except through the dup2 file actions.
  return ::open(base != nullptr && *base != '\0' ? base : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

std::string readFrom(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // pread at offset text.size() reads from the start of the file whatever offset the child left
  // behind. The loop stops at end of file (0) or on an error (-1) and keeps what was read.
  while ((n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  // The pointers borrow from `texts`, so `texts` must outlive every use of the result. The
  // trailing nullptr terminates the list as argv and envp require.
  std::vector<char*> result;
  for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final newline yields no empty last line: "a\nb\n" gives {"a","b"}, while "a\n\nb" keeps the
  // empty middle line. Empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// tmux clients get this process's environment without TMUX, so that a test
// run from inside someone's tmux never talks to that server.
std::vector<std::string> clientEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("TMUX=") || text.starts_with("TMUX_PANE=")) continue;
    env.emplace_back(text);
  }
  return env;
}

// Bold and underline as set by one SGR sequence's parameters. Colour
// parameters (38/48/58 with 5;n or 2;r;g;b) are skipped whole, so their
// numbers are never taken for attributes.
void applySGR(std::string_view params, bool& bold, bool& underline) {
  std::vector<std::string_view> list;
  size_t start = 0;
  // Using <= makes empty parameters count: "" gives {""}, a reset as in ESC[m, and "1;" gives
  // {"1",""}, bold and then a reset.
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    list.push_back(params.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string_view p = list[i];
    if (p.empty() || p == "0") {
      bold = false;
      underline = false;
    } else if (p == "1") {
      bold = true;
    } else if (p == "22") {
      bold = false;
    } else if (p == "4" || (p.starts_with("4:") && p != "4:0")) {
      underline = true;
    } else if (p == "24" || p == "4:0") {
      underline = false;
    } else if ((p == "38" || p == "48" || p == "58") && i + 1 < list.size()) {
      // Skips the colour mode and its arguments. For {"38","2","1","2","3","1"}, i jumps from 0 to
      // 4 and the loop's ++ lands on 5, so the final "1" still sets bold.
      i += list[i + 1] == "5" ? 2 : 4;
    }
  }
}

// Turns styled capture lines into a Screen; attributes carry over lines.
Screen parseStyled(const std::vector<std::string>& styled) {
  Screen screen;
  bool bold = false;
  bool underline = false;
  for (const auto& line : styled) {
    std::string text;
    bool marked = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\x1b') {
        text.push_back(line[i]);
        // A line is marked only by non-space characters drawn while bold and underline are both
        // on, so styled padding does not count.
        if (line[i] != ' ' && bold && underline) marked = true;
        continue;
      }
      if (i + 1 < line.size() && line[i + 1] == '[') {
        size_t end = i + 2;
        while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7e)) ++end;
        if (end < line.size() && line[end] == 'm')
          applySGR(std::string_view(line).substr(i + 2, end - i - 2), bold, underline);
        // end is the final byte, and the loop's ++i steps past it.
        i = end;
      } else if (i + 1 < line.size() && line[i + 1] == ']') {
        // An operating-system command (a hyperlink) ends at BEL or at ESC \.
        size_t end = i + 2;
        while (end < line.size() && line[end] != '\x07' && line[end] != '\x1b') ++end;
        i = end < line.size() && line[end] == '\x1b' ? end + 1 : end;
      } else {
        // Any other escape drops the ESC and the byte after it.
        ++i;
      }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    screen.lines.push_back(std::move(text));
    screen.bold_underlined.push_back(marked);
  }
  return screen;
}

std::vector<std::string> captureArgs(Lines lines) {
  std::vector<std::string> args{"capture-pane", "-p", "-e", "-t", "main"};
  // "-S -" starts the capture at the first line of history.
  if (lines == Lines::kWithHistory) args.insert(args.end(), {"-S", "-"});
  return args;
}

std::string describe(const ProcessResult& result) {
  return "status " + std::to_string(result.status) + ": " + result.err + result.out;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& env) {
  ProcessResult result;
  const int out = anonymousFile();
  const int err = anonymousFile();
  if (out < 0 || err < 0) {
    result.err = "cannot create an output file";
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a child never waits on the test's own terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    auto args = pointers(argv);
    // The empty vector only gives pointers() something to take when env is nullopt; vars is then
    // unused and environ is passed instead.
    const std::vector<std::string> inherited;
    auto vars = pointers(env ? *env : inherited);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env ? vars.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      result.err = "cannot start " + argv[0];
    } else {
      int status = 0;
      // waitpid is retried only when a signal interrupts it.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // A child ended by a signal reports -1.
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // Both files are read after the child has exited, so they hold all of its output.
      result.out = readFrom(out);
      result.err = readFrom(err);
    }
  }
  // Closes each descriptor that opened, on every path, including when spawning failed.
  for (int fd : {out, err}) {
    if (fd >= 0) ::close(fd);
  }
  return result;
}

std::vector<std::string> TerminalEnvironment(const std::string& home, const std::string& bin_first) {
  const char* path = std::getenv("PATH");
  // bin_first comes before the inherited PATH, so programs placed there shadow the real ones. A
  // fixed PATH is used when none is set.
  std::vector<std::string> env{"HOME=" + home, "PATH=" + bin_first + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                               "TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
    if (const char* value = std::getenv(name); value != nullptr) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

void WriteRecorder(const std::string& path, const std::string& log) {
  // printf repeats its format for each argument, so the script appends $# and then every argument
  // on its own line: `opener a "b c"` adds "2", "a" and "b c".
  WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + log + "'\n");
  ::chmod(path.c_str(), 0755);
}

std::string Screen::Text() const {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::optional<size_t> Screen::Find(std::string_view text) const {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::optional<size_t> Screen::FirstBoldUnderlined() const {
  for (size_t i = 0; i < bold_underlined.size(); ++i) {
    if (bold_underlined[i]) return i;
  }
  return std::nullopt;
}

bool Tmux::Available() { return RunProcess({"tmux", "-V"}).status == 0; }

Tmux::Tmux(const TmuxSession& session) {
  static std::atomic<int> counter{0};
  // The process ID plus a process-wide atomic counter gives every Tmux object its own socket,
  // across threads and across test processes run side by side.
  socket_ = "sorvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  // No status line, so the program owns every line; no wait after ESC, so a
  // lone esc reaches it at once; xterm key sequences with modifiers and no
  // extended keys, as a plain xterm sends them; a dead pane is kept so that
  // its final screen and status can be read.
  WriteFile(dir_.File("tmux.conf"),
            "set -g default-terminal \"xterm-256color\"\n"
            "set -g xterm-keys on\n"
            "set -g extended-keys off\n"
            "set -g status off\n"
            "set -g escape-time 0\n"
            "set -g remain-on-exit on\n");
  std::vector<std::string> args{
      "new-session", "-d",  "-s", "main", "-x", std::to_string(session.width), "-y", std::to_string(session.height),
      "--",          "env", "-i"};
  args.insert(args.end(), session.env.begin(), session.env.end());
  // The pane's shell writes the exit status to a file: tmux itself sometimes
  // marks a pane dead without ever learning its status.
  args.insert(args.end(), {"/bin/sh", "-c", "/bin/sh -c \"$1\"; status=$?; echo $status > \"$2\"; exit $status", "sh",
                           session.command, dir_.File("status")});
  const ProcessResult started = tmux(args);
  // The constructor does not throw; tests check StartError() instead.
  if (started.status != 0) start_error_ = "tmux new-session, " + describe(started);
}

// Kills this object's private server and its pane. dir_, with the config and status file, is
// destroyed after this body runs.
Tmux::~Tmux() { tmux({"kill-server"}); }

ProcessResult Tmux::tmux(std::vector<std::string> args) const {
  // -u makes the client use UTF-8, -L selects the private socket, and -f names the config
  // tmux.conf written by the constructor.
  args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", dir_.File("tmux.conf")});
  return RunProcess(args, clientEnvironment());
}

std::string Tmux::format(const std::string& pattern) const {
  std::string value = tmux({"display-message", "-p", "-t", "main", pattern}).out;
  // Drops the single newline display-message prints.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

void Tmux::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args{"send-keys", "-t", "main"};
  args.insert(args.end(), keys.begin(), keys.end());
  if (const ProcessResult sent = tmux(args); sent.status != 0) ADD_FAILURE() << "send-keys, " << describe(sent);
}

void Tmux::SendLiteral(std::string_view text) const {
  const ProcessResult sent = tmux({"send-keys", "-t", "main", "-l", "--", std::string(text)});
  if (sent.status != 0) ADD_FAILURE() << "send-keys -l, " << describe(sent);
}

void Tmux::SendHex(std::string_view bytes) const {
  std::vector<std::string> args{"send-keys", "-t", "main", "-H"};
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each byte becomes two lowercase hex digits in its own argument; unsigned char keeps bytes of
  // 0x80 and above indexing correctly, so "\x1b[" sends "1b" and "5b".
  for (unsigned char byte : bytes) args.push_back({kDigits[byte >> 4], kDigits[byte & 0xf]});
  if (const ProcessResult sent = tmux(args); sent.status != 0) ADD_FAILURE() << "send-keys -H, " << describe(sent);
}

std::vector<std::string> Tmux::CaptureStyled(Lines lines) const { return splitLines(tmux(captureArgs(lines)).out); }

std::vector<std::string> Tmux::Capture(Lines lines) const { return parseStyled(CaptureStyled(lines)).lines; }

Screen Tmux::Snapshot(Lines lines) const {
  // One client call: the pane's state first, then its screen, so that a pane
  // reported dead is captured with everything its program wrote.
  std::vector<std::string> args{"display-message", "-p", "-t", "main", "#{pane_dead}", ";"};
  const auto capture = captureArgs(lines);
  args.insert(args.end(), capture.begin(), capture.end());
  std::vector<std::string> output = splitLines(tmux(args).out);
  // The first output line is the pane_dead value; the status file must also be readable before the
  // pane counts as dead.
  const bool dead = !output.empty() && output.front() == "1" && ExitStatus().has_value();
  // The state line is removed so that only captured screen lines are parsed.
  if (!output.empty()) output.erase(output.begin());
  Screen screen = parseStyled(output);
  screen.dead = dead;
  return screen;
}

::testing::AssertionResult Tmux::WaitFor(const std::function<bool(const Screen&)>& done, std::string_view what,
                                         std::chrono::milliseconds deadline, Lines lines) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    const Screen screen = Snapshot(lines);
    // done is checked before dead, so a final screen that satisfies it still succeeds after the
    // program has exited.
    if (done(screen)) return ::testing::AssertionSuccess();
    // Expiry is checked after the snapshot, so even a zero deadline takes one snapshot.
    const bool expired = std::chrono::steady_clock::now() >= end;
    if (screen.dead || expired) {
      return ::testing::AssertionFailure()
             << (screen.dead ? "the program ended" : "timed out") << " waiting for " << what << "; last screen:\n"
             << screen.Text();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

::testing::AssertionResult Tmux::WaitFor(std::string_view text, std::chrono::milliseconds deadline) const {
  return WaitFor([text](const Screen& screen) { return screen.Contains(text); }, "\"" + std::string(text) + "\"",
                 deadline);
}

::testing::AssertionResult Tmux::WaitForExit(std::chrono::milliseconds deadline) const {
  return WaitFor([](const Screen& screen) { return screen.dead; }, "the program to end", deadline);
}

bool Tmux::AlternateOn() const { return format("#{alternate_on}") == "1"; }

std::string Tmux::Title() const { return format("#{pane_title}"); }

bool Tmux::Dead() const { return format("#{pane_dead}") == "1" && ExitStatus().has_value(); }

std::optional<int> Tmux::ExitStatus() const {
  const std::string status = ReadFile(dir_.File("status"));
  int value = 0;
  // The status must be a whole number followed by exactly "\n". "0\n" gives 0, while a missing,
  // empty or half-written file gives nullopt.
  const auto [end, error] = std::from_chars(status.data(), status.data() + status.size(), value);
  if (error != std::errc() || std::string_view(end, status.data() + status.size()) != "\n") return std::nullopt;
  return value;
}

void Tmux::Resize(int width, int height) const {
  const ProcessResult resized =
      tmux({"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
  if (resized.status != 0) ADD_FAILURE() << "resize-window, " << describe(resized);
}

}  // namespace sorvane::testing
