#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "history/history_error.h"
#include "history/history_reader.h"
#include "history/run_history.h"
#include "history_entries.h"
#include "support/temp_folder.h"

namespace keepstow::history {
namespace {

using keepstow::testing::TempFolder;

// Opening a FIFO for reading waits for a writer that never comes: should a call wait on
// one, this ends the test program rather than leaving the suite hanging.
class Watchdog {
 public:
  Watchdog() { ::alarm(60); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

std::string FailureOf(const std::function<void()>& open) {
  try {
    open();
  } catch (const HistoryError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(HistoryFiles, NothingButARegularFileIsOpenedAtTheHistorysNames) {
  struct Case {
    std::string suffix;  // of the name taken: the database, its -wal or its -shm
    std::string kind;
    std::string said;
  };
  const Case cases[] = {
      {"", "fifo", "канал (FIFO)"},
      {"", "folder", "папка"},
      {"", "link", "символическая ссылка"},
      {"-wal", "fifo", "канал (FIFO)"},
      {"-wal", "link", "символическая ссылка"},
      {"-shm", "fifo", "канал (FIFO)"},
      {"-shm", "folder", "папка"},
  };
  const Watchdog watchdog;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " at the name ending \"" + c.suffix + "\"");
    TempFolder folder;
    TempFolder elsewhere;  // a real history for a link to point at
    for (const TempFolder* written : {&folder, &elsewhere}) {
      RunHistory history(written->Path());
      history.RecordSite(history.BeginRun("keepstow-run", fixtures::Night(1)),
                         fixtures::SiteOn("alpha.example", 1, Outcome::kSaved));
    }
    const std::string name = "keepstow-history.sqlite";
    const std::string path = folder.File(name + c.suffix);
    std::filesystem::remove(path);
    if (c.kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    if (c.kind == "folder") std::filesystem::create_directory(path);
    if (c.kind == "link") std::filesystem::create_symlink(elsewhere.File(name), path);

    const std::string expected = path + ": здесь " + c.said + ", а не обычный файл";
    EXPECT_EQ(FailureOf([&] { RunHistory history(folder.Path()); }), expected);
    EXPECT_EQ(FailureOf([&] { HistoryReader reader(folder.Path()); }), expected);
  }
}

}  // namespace
}  // namespace keepstow::history
