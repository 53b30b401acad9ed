// `sorvane check` on N bookmarks spread over H loopback hosts that each
// answer after a fixed latency: the whole process's wall time against the
// ideal that the limits allow (N × latency / min(concurrency, 2 × H)), and
// its peak memory. Usage:
//   link_check_bench [bookmarks=10000] [hosts=100] [latency_ms=100] [concurrency=16]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/http_server.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"

// Starts one loopback HTTP server per host, each answering 200 after the given latency, has the
// program create its schema in a temporary database, then inserts the bookmarks in one
// transaction, spread over the hosts in turn. It spawns the check command with JSON output sent to
// a file, waits for it while collecting its resource use, and prints wall time against the ideal,
// peak memory, exit status and the report's start. The servers live until main returns, so they
// outlast the child. `environ` is handed to posix_spawn so the child inherits this process's
// environment.
extern char** environ;

int main(int argc, char** argv) {
  using namespace std::chrono;
  const auto arg = [&](int i, long fallback) { return argc > i ? std::atol(argv[i]) : fallback; };
  const long bookmarks = arg(1, 10000);
  const long hosts = arg(2, 100);
  const long latency = arg(3, 100);
  const long concurrency = arg(4, 16);

  std::vector<std::unique_ptr<sorvane::testing::HttpServer>> servers;
  for (long h = 0; h < hosts; ++h) {
    const std::string address = "127.0." + std::to_string(1 + h / 250) + "." + std::to_string(1 + h % 250);
    servers.push_back(std::make_unique<sorvane::testing::HttpServer>(address, [latency](const auto&) {
      return sorvane::testing::HttpReply{.status = 200, .delay = milliseconds(latency)};
    }));
  }

  sorvane::testing::TempDir dir;
  const std::string db = dir.File("bookmarks.db");
  const std::string sorvane = SORVANE_EXECUTABLE;
  // The schema from the program itself, then the rows in one transaction.
  if (std::system((sorvane + " --db " + db + " list all >/dev/null").c_str()) != 0) return 1;
  std::string sql = "BEGIN;";
  for (long i = 0; i < bookmarks; ++i) {
    // Hosts are assigned in turn, so the defaults give each of 100 hosts 100 bookmarks.
    const std::string url = servers[static_cast<size_t>(i % hosts)]->URL("/page/" + std::to_string(i));
    char key[32];
    // Zero padding keeps text order equal to numeric order: i=42 becomes "k00000042", which sorts
    // before "k00000100".
    std::snprintf(key, sizeof key, "k%08ld", i);
    sql += "INSERT INTO bookmarks(id, url, is_folder, name, \"order\") VALUES('b" + std::to_string(i) + "', '" + url +
           "', 0, 'page', '" + key + "');";
  }
  sql += "COMMIT;";
  sorvane::testing::ExecSQL(db, sql);

  std::vector<std::string> args{
      sorvane, "--db", db, "--formatter", "json", "check", "--concurrency", std::to_string(concurrency)};
  std::vector<char*> child_argv;
  for (auto& a : args) child_argv.push_back(a.data());
  child_argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output (descriptor 1) is redirected into report.json.
  posix_spawn_file_actions_addopen(&actions, 1, dir.File("report.json").c_str(), O_WRONLY | O_CREAT, 0600);
  const auto start = steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, sorvane.c_str(), &actions, nullptr, child_argv.data(), environ) != 0) return 1;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = duration<double>(steady_clock::now() - start).count();
  // With the defaults: 10000 × 0.1 s / min(16, 200) = 62.5 s.
  const double ideal = static_cast<double>(bookmarks) * static_cast<double>(latency) / 1000.0 /
                       static_cast<double>(std::min(concurrency, 2 * hosts));
  std::printf("%ld bookmarks, %ld hosts, %ld ms latency, concurrency %ld\n", bookmarks, hosts, latency, concurrency);
  std::printf("wall %.2f s, ideal %.2f s, ratio %.2f (goal <= 1.5)\n", seconds, ideal, seconds / ideal);
  // The division by 1024 reads ru_maxrss as kilobytes.
  std::printf("peak memory %.1f MB (goal <= 100)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  // -1 stands for a child that did not exit normally, for example one ended by a signal.
  std::printf("exit status %d; report: %s\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
              sorvane::testing::ReadFile(dir.File("report.json")).substr(0, 200).c_str());
  return 0;
}
