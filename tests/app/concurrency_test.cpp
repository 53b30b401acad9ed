// Many processes of the built executable on one file: writers that take
// turns are all served, nothing is lost, readers run beside them, and a
// writer that waits long says what it waits for.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace sorvane::app {
namespace {

using Clock = std::chrono::steady_clock;

using testing::executable;

int fromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class ConcurrencyTest : public ::testing::Test {
 protected:
  testing::ProcessResult Sorvane(std::vector<std::string> args) {
    args.insert(args.begin(), {executable(), "--db", db_, "--formatter", "json"});
    return testing::RunProcess(args, env_);
  }

  testing::TempDir home_;
  std::string db_ = home_.File("bookmarks.db");
  std::vector<std::string> env_ = testing::TerminalEnvironment(home_.Path(), home_.Path());
};

// SORVANE_LOAD_WRITERS and SORVANE_LOAD_ADDS set the size (16 and 200 for
// the full load); the figures go to the test's output.
TEST_F(ConcurrencyTest, WritersAreAllServedAndReadersRunBeside) {
  const int writers = fromEnvironment("SORVANE_LOAD_WRITERS", 4);
  const int adds = fromEnvironment("SORVANE_LOAD_ADDS", 6);
  ASSERT_EQ(Sorvane({"list", "all"}).status, 0);  // the file, made and migrated

  std::mutex mutex;
  std::vector<std::string> refused;
  std::vector<double> add_ms;
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::vector<std::string> failed_reads;

  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < adds; ++i) {
        const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
        const auto start = Clock::now();
        const auto run = Sorvane({"add", "book", "https://example.com/" + name, "--name", name});
        const double took = milliseconds(Clock::now() - start);
        const std::lock_guard<std::mutex> guard(mutex);
        add_ms.push_back(took);
        if (run.status != 0) refused.push_back(name + ": " + run.out + run.err);
      }
    });
  }
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (writing) {
        const auto run = Sorvane({"list", "books", "--no-folder", "--first", "20"});
        ++reads;
        if (run.status != 0) {
          const std::lock_guard<std::mutex> guard(mutex);
          failed_reads.push_back(run.out + run.err);
        }
      }
    });
  }
  const auto start = Clock::now();
  for (auto& thread : threads) thread.join();
  const double total = milliseconds(Clock::now() - start);
  writing = false;
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(refused, std::vector<std::string>{});
  EXPECT_EQ(failed_reads, std::vector<std::string>{});
  std::set<std::string> want;
  for (int w = 0; w < writers; ++w) {
    for (int i = 0; i < adds; ++i) want.insert("w" + std::to_string(w) + "-" + std::to_string(i));
  }
  const auto names = testing::QuerySQL(db_, "SELECT name FROM bookmarks");
  EXPECT_EQ(names.size(), want.size()) << "each add stored once";
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);

  std::sort(add_ms.begin(), add_ms.end());
  std::printf("%d writers x %d adds: %.1f s in all, add median %.0f ms, p99 %.0f ms, longest %.0f ms; %d reads\n",
              writers, adds, total / 1000, add_ms[add_ms.size() / 2], add_ms[add_ms.size() * 99 / 100], add_ms.back(),
              reads.load());
}

// The test holds the turn itself, as another sorvane would.
TEST_F(ConcurrencyTest, AWriterThatWaitsSaysWhatForAndGoesOnWhenItsTurnComes) {
  ASSERT_EQ(Sorvane({"list", "all"}).status, 0);
  const int lock = ::open((db_ + "-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // A reader does not wait for it.
  const auto list = Sorvane({"list", "all"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");

  testing::ProcessResult add;
  std::thread writer([&] { add = Sorvane({"add", "book", "https://example.com", "--name", "patient"}); });
  // The kernel lists a lock request that waits ("->") with the file's
  // inode; the lock is given back well after the writer's notice is due.
  struct stat st{};
  ASSERT_EQ(::fstat(lock, &st), 0);
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  const auto waiting = [&] {
    const std::string locks = testing::ReadFile("/proc/locks");
    for (size_t at = locks.find("->"); at != std::string::npos; at = locks.find("->", at + 2)) {
      if (locks.substr(at, locks.find('\n', at) - at).find(inode) != std::string::npos) return true;
    }
    return false;
  };
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (!waiting() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(waiting()) << "the writer never queued for its turn";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ::close(lock);
  writer.join();
  EXPECT_EQ(add.status, 0) << add.out << add.err;
  EXPECT_EQ(add.err, "waiting for another sorvane to finish writing to " + db_ + "…\n");
  EXPECT_EQ(testing::QuerySQL(db_, "SELECT name FROM bookmarks"), std::vector<std::string>{"patient"});
}

// An import holds its turn for as long as it writes, one transaction;
// a writer that comes meanwhile waits for it, is told it waits for an
// import, and is served once the import is done.
TEST_F(ConcurrencyTest, AWriterThatWaitsForAnImportIsToldSo) {
  std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int folder = 0; folder < 20; ++folder) {
    html += "<DT><H3>Folder " + std::to_string(folder) + "</H3>\n<DL><p>\n";
    for (int i = 0; i < 1000; ++i) {
      const std::string n = std::to_string(folder) + "-" + std::to_string(i);
      html += "<DT><A HREF=\"https://example.com/" + n + "\" TAGS=\"t" + std::to_string(i % 50) + "\">Page " + n +
              " of the imported file</A>\n<DD>A description of page " + n + "\n";
    }
    html += "</DL><p>\n";
  }
  html += "</DL><p>\n";
  const std::string file = home_.File("import.html");
  testing::WriteFile(file, html);
  ASSERT_EQ(Sorvane({"list", "all"}).status, 0);

  testing::ProcessResult import;
  std::thread importer([&] { import = Sorvane({"import", file}); });
  // The import writes what it does into the lock file once it holds the
  // turn, and clears it when it gives the turn back.
  const auto holding = [&] { return testing::Exists(db_ + "-lock") && testing::ReadFile(db_ + "-lock") == "import\n"; };
  const auto give_up = Clock::now() + std::chrono::seconds(120);
  while (!holding() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(holding()) << "the import never announced its turn";
  const auto add = Sorvane({"add", "book", "https://example.org", "--name", "after the import"});
  importer.join();

  EXPECT_EQ(import.status, 0) << import.out << import.err;
  EXPECT_EQ(add.status, 0) << add.out << add.err;
  EXPECT_EQ(add.err, "waiting for an import to finish writing to " + db_ + "…\n");
  EXPECT_EQ(testing::QuerySQL(db_, "SELECT COUNT(*) FROM bookmarks WHERE NOT is_folder"),
            std::vector<std::string>{"20001"});
  EXPECT_EQ(testing::ReadFile(db_ + "-lock"), "") << "the import's label outlived its turn";
}

}  // namespace
}  // namespace sorvane::app
