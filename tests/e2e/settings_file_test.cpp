// keepstow.conf beside sites.ini: keepstow-run takes its settings, its own command line wins,
// and a line the file cannot hold stops the run naming the line.
#include "app/common/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::ProgramOutcome;
using testing::TempFolder;

// No environment is passed on, so the settings come only from the folder's keepstow.conf and these
// arguments.
ProgramOutcome RunIn(const TempFolder& folder, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(),
                   {KEEPSTOW_RUN_PATH, "--folder", folder.Path(), "--retries=0"});
  return testing::RunProgram(arguments);
}

TEST(SettingsFile, TheRunTakesItsSettingsAndTheCommandLineWins) {
  const TempFolder folder;
  folder.Write("sites.ini", "");
  // --max-age shows in the status's total: the file's 9, unless the command line says 4.
  folder.Write("keepstow.conf",
               "# nightly\n[keepstow]\nmax-age = 9\nkeep = 3\n; retention\nkeep-going = да\n");
  // The list of sites is empty, so the total is the place where the age limit can be seen.
  EXPECT_NE(RunIn(folder, {"--status"}).out.find("не старше 9 дней"), std::string::npos);
  EXPECT_NE(RunIn(folder, {"--status", "--max-age", "4"}).out.find("не старше 4 дней"),
            std::string::npos);

  const struct {
    std::string file;
    std::string error;
  } wrong[] = {
      {"keep = 3\nkeep 4\n", "строка 2: нужна строка вида «параметр = значение», а не «keep 4»"},
      {"folder = /tmp\n", "строка 1: неизвестный параметр «folder»"},
      {"\nkeep = many\n", "строка 2: --keep: нужно число от 1 до 100000, а не «many»"},
      {"keep-going = может быть\n", "строка 1: keep-going: нужно «да» или «нет»"},
      {"copy-to = /mnt/disk\n", "строка 1: --copy-to: Место для копий /mnt/disk"},
      {"jobs =\n", "строка 1: jobs: нужно значение"},
  };
  // Each case replaces the whole file, so the line number counts within that case's text alone.
  // Accepted and blank lines count too: in "\nkeep = many\n" the blank line is 1 and the bad one
  // is 2.
  for (const auto& c : wrong) {
    folder.Write("keepstow.conf", c.file);
    const ProgramOutcome run = RunIn(folder, {});
    // With no sites listed no site can fail, so the status 2 comes from the settings alone.
    EXPECT_EQ(run.status, 2) << c.file;
    EXPECT_NE(
        run.err.find("keepstow-run: Файл настроек " + folder.Path() + "keepstow.conf, " + c.error),
        std::string::npos)
        << run.err;
  }
}

TEST(SettingsFile, WritingKeepsOtherLinesAndOnlyTheOwnerReadsIt) {
  const TempFolder folder;
  folder.Write("keepstow.conf", "# mine\nkeep = 3\nping-url = https://hc.example/x\nkeep = 4\n");
  ::chmod(folder.File("keepstow.conf").c_str(), 0644);
  // One call covers three changes: keep gets its new value where it first stood and its second
  // line goes, the empty ping-url removes its line, and copy-to, not there before, is added at the
  // end.
  WriteSettings(folder.Path(), {{"keep", "7"}, {"ping-url", ""}, {"copy-to", "cloud:sites"}});
  EXPECT_EQ(folder.Read("keepstow.conf"), "# mine\nkeep = 7\ncopy-to = cloud:sites\n");
  struct stat info {};
  ASSERT_EQ(::stat(folder.File("keepstow.conf").c_str(), &info), 0);
  // The file was 0644 before the write, so this shows that permissions are narrowed on an existing
  // file too.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::vector<SettingLine> read = ReadSettingsFile(folder.Path());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].line, 3);
  EXPECT_EQ(read[1].value, "cloud:sites");
}

}  // namespace
}  // namespace keepstow
