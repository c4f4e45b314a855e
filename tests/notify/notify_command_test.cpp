/*
 * Runs real shell commands through RunNotifyCommand and checks both sides of the call. The first
 * test looks at what comes back: nothing when all went well, otherwise one warning line that tells
 * how the command ended. The second looks at what the command receives, by having it save its
 * input and environment to files.
 */
#include "notify/notify_command.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::TempFolder;

// A notice far larger than a pipe holds, for commands that do not read it.
RunEndNotice LongNotice() {
  RunEndNotice notice;
  for (int i = 0; i < 3000; ++i) notice.failed.push_back({"site" + std::to_string(i), "gone"});
  return notice;
}

TEST(NotifyCommand, TroubleIsAWarningNamingTheExitStatus) {
  const struct {
    const char* command;
    const char* warning;
  } cases[] = {
      {"exit 0", nullptr},
      {"cat > /dev/null", nullptr},
      {"exit 3", "завершилась с кодом 3"},
      {"no-such-command-for-keepstow", "не найдена (код выхода 127)"},
      {"kill -TERM $$", "прервана сигналом 15"},
      // Whatever the shell started goes with it.
      {"sleep 30 & sleep 30", "не завершилась за 1 с и остановлена"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The limit of half a second is named as 1 s in the warning, so it is rounded up. A command
    // that exits with 0 without reading the notice gives no warning.
    const std::optional<std::string> warning =
        RunNotifyCommand(c.command, LongNotice(), std::chrono::milliseconds(500));
    if (c.warning == nullptr) {
      EXPECT_EQ(warning, std::nullopt);
    } else {
      EXPECT_EQ(warning,
                std::string("keepstow-run: внимание: команда --notify-command ") + c.warning);
    }
  }
}

TEST(NotifyCommand, GetsTheWholeTextAndOurEnvironmentWithTheCounts) {
  const TempFolder folder;
  ::setenv("KEEPSTOW_STALE", "left over", 1);
  ::setenv("KEEPSTOW_TEST_KEPT", "kept", 1);
  const RunEndNotice notice = LongNotice();
  EXPECT_EQ(RunNotifyCommand(
                "cat > '" + folder.File("in") + "'; env > '" + folder.File("env") + "'", notice),
            std::nullopt);
  const NoticeText text = NoticeTextOf(notice);
  EXPECT_EQ(folder.Read("in"), text.summary + "\n" + text.body);
  const std::string environment = folder.Read("env");
  // The line end is part of each text, so a count of 30000 wouldn't pass for 3000.
  for (const char* line : {"KEEPSTOW_FAILED=3000\n", "KEEPSTOW_SAVED=0\n", "KEEPSTOW_STALE=0\n",
                           "KEEPSTOW_TEST_KEPT=kept\n"}) {
    EXPECT_NE(environment.find(line), std::string::npos) << line;
  }
  // The value set beforehand has to be replaced, not joined by a second entry of the same name.
  EXPECT_EQ(environment.find("left over"), std::string::npos);
}

}  // namespace
}  // namespace keepstow
