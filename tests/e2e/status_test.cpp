// keepstow-run --status, the built program on a folder that a week of runs has left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <string>
#include <vector>

#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "folder/folder_lock.h"
#include "history/history_time.h"
#include "history/run_history.h"
#include "sitelist/site_record.h"
#include "sitelist/win1251.h"
#include "status/folder_status.h"
#include "status/site_status_text.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using std::chrono::days;
using testing::TempFolder;

using Result = testing::ProgramOutcome;

// The folder parameter is unnamed and has no effect: the folder that the program looks at is the
// one each test passes with --folder.
Result RunStatus(const TempFolder&, std::vector<std::string> args) {
  args.insert(args.begin(), KEEPSTOW_RUN_PATH);
  return testing::RunProgram(args);
}

// The address is given in UTF-8 and converted to Windows-1251, while the login is taken as list
// bytes already. The tests' logins are plain ASCII, for which the two are the same.
std::string Line(const std::string& address, const std::string& login) {
  return RecordLine(Win1251FromUtf8(address), Win1251Text::FromListBytes(login)) + "\r\n";
}

// The constructor builds the whole week: archives on disk through Archive, and what the history
// says of them through Record. Both get file names from Name, so a saved entry points to an
// archive that exists. The expected dates come from the same today, which is initialised before
// the constructor's body runs.
class StatusOfAFolder : public ::testing::Test {
 protected:
  StatusOfAFolder() {
    // fresh.ru saved today; сайт.рф holds yesterday's archive from before the history;
    // broken.ru was saved five days ago and has failed twice since.
    folder.Write("sites.ini",
                 Line("fresh.ru", "f") + Line("сайт.рф", "s") + Line("broken.ru", "b"));
    Archive("fresh.ru", 0, 1024);
    // The archive's name carries the address in Windows-1251 bytes, as the list does. This site
    // gets no Record, so its copy has to be found from the folder alone.
    Archive(Win1251FromUtf8("сайт.рф").Bytes(), 1, 512);
    Archive("broken.ru", 5, 2048);
    history::RunHistory history(folder.Path());
    Record(history, "fresh.ru", "f", 0, history::Outcome::kSaved, "fresh.ru");
    Record(history, "broken.ru", "b", 5, history::Outcome::kSaved, "broken.ru");
    // Entries go in from the oldest to the newest; the save five days ago followed by these two
    // failures gives the "2 in a row" that the tests expect.
    Record(history, "broken.ru", "b", 1, history::Outcome::kFailed, "");
    Record(history, "broken.ru", "b", 0, history::Outcome::kFailed, "");
  }

  std::string Name(const std::string& url, int daysAgo) const {
    return BackupFileName(url, DateStamp(std::chrono::year_month_day{today - days{daysAgo}}));
  }
  void Archive(const std::string& url, int daysAgo, std::size_t size) const {
    folder.WriteArchive(Name(url, daysAgo), std::string(size, 'x'));
  }
  // Adds one run holding one site, so two calls count as two runs in a row. The url serves only to
  // name the archive of a saved outcome; for a failure it is left empty and the message is set
  // instead.
  void Record(history::RunHistory& history, const std::string& address, const std::string& login,
              int daysAgo, history::Outcome outcome, const std::string& url) const {
    // Whole seconds, then back by 24 hours for each day.
    const auto start =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - days{daysAgo};
    history::SiteOutcome site;
    site.address = address;
    site.login = login;
    site.start = site.end = start;
    site.outcome = outcome;
    if (outcome == history::Outcome::kFailed) {
      site.message = "Неверный пароль";
    } else {
      site.archiveName = Name(url, daysAgo);
    }
    history.RecordSite(history.BeginRun("keepstow-run", start), site);
  }
  std::string DateAgo(int daysAgo) const { return DateText(today - days{daysAgo}); }

  TempFolder folder;
  TempFolder scratch;
  std::chrono::sys_days today = LocalToday();
};

TEST_F(StatusOfAFolder, OneLinePerSiteThenTheSummaryAndTheExitStatusSaysIfAnyIsStale) {
  const Result result = RunStatus(scratch, {"--status", "--folder", folder.Path()});
  // By default a copy may be 2 days old: yesterday's passes at 1, while broken.ru at 5 is stale,
  // and one stale site is enough for status 1.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      result.out,
      "  fresh.ru: последняя копия " + DateAgo(0) +
          " (сегодня), 1 КБ\n"
          "  сайт.рф: последняя копия " +
          DateAgo(1) +
          " (вчера), 512 Б\n"
          "! broken.ru: последняя копия " +
          DateAgo(5) +
          " (5 дней назад), 2 КБ; ошибки в 2 "
          "последних запусках подряд, последняя: Неверный пароль\n"
          "Итого: сайтов 3; нет копии не старше 2 дней у 1 (отмечены «!»); ошибка в последнем "
          "запуске у 1\n");

  // A quiet status drops the lines of sites in order but keeps the stale ones and the total.
  const Result quiet = RunStatus(scratch, {"--status", "--quiet", "--folder", folder.Path()});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out.find("fresh.ru"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("! broken.ru"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("Итого"), std::string::npos) << quiet.out;

  // The limit is inclusive: a copy 5 days old passes --max-age=5. The two failures of broken.ru
  // remain, yet they alone neither mark the site nor change the exit status.
  const Result lenient = RunStatus(scratch, {"--status", "--max-age=5", "--folder", folder.Path()});
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.out.find("! "), std::string::npos) << lenient.out;
}

TEST_F(StatusOfAFolder, JsonForMachinesWhileARunHoldsTheFolder) {
  // As a run holds them: the folder locked, the history open for writing.
  const FolderLock run(folder.Path());
  const history::RunHistory writing(folder.Path());
  const Result result = RunStatus(scratch, {"--status", "--json", "--folder", folder.Path()});
  EXPECT_EQ(result.status, 1) << result.err;
  QJsonParseError error;
  // The whole of standard output is parsed, so any other text printed there would fail the test.
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
  const QJsonArray sites = json["sites"].toArray();
  // The checks below index into the array, and rely on the sites keeping the order of sites.ini: 1
  // is сайт.рф, 2 is broken.ru.
  ASSERT_EQ(sites.size(), 3);
  EXPECT_EQ(sites[1]["address"].toString(), QString::fromUtf8("сайт.рф"));
  EXPECT_EQ(sites[1]["newest_good"]["date"].toString().toStdString(),
            history::DayText(today - days{1}));
  EXPECT_EQ(sites[1]["newest_good"]["age_days"].toInt(), 1);
  EXPECT_EQ(sites[1]["stale"], QJsonValue(false));
  EXPECT_EQ(sites[2]["stale"], QJsonValue(true));
  // The size is in exact bytes here, where the text form says 2 КБ.
  EXPECT_EQ(sites[2]["newest_good"]["size"].toInteger(), 2048);
  EXPECT_EQ(sites[2]["failed_in_row"].toInt(), 2);
  EXPECT_EQ(sites[2]["last_failure"].toString(), QString::fromUtf8("Неверный пароль"));
  EXPECT_EQ(json["summary"]["stale"].toInt(), 1);
  EXPECT_EQ(json["max_age_days"].toInt(), 2);
}

TEST_F(StatusOfAFolder, NoHistoryYetAndCommandLineErrors) {
  // SQLite finds its -wal and -shm files by the database's name, so they go together with it. One
  // that does not exist just makes remove return an error, which does not matter here.
  std::remove(folder.File("keepstow-history.sqlite").c_str());
  std::remove(folder.File("keepstow-history.sqlite-wal").c_str());
  std::remove(folder.File("keepstow-history.sqlite-shm").c_str());
  // Without a history yet, the archives that their .sha256 vouches for are good.
  folder.Write(Name("other.ru", 0), "nothing vouches for this");
  // With a limit of 5 days the oldest of the three copies still passes, so a status of 0 means
  // that all three were accepted without a history.
  const Result result =
      RunStatus(scratch, {"--status", "--max-age", "5", "--folder", folder.Path()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("  broken.ru: последняя копия " + DateAgo(5)), std::string::npos)
      << result.out;

  // A history that cannot be read vouches for nothing: said, and the status is no good one.
  folder.Write("keepstow-history.sqlite", std::string(4096, 'z'));
  // The bytes just written are no SQLite database. The lines and the total stay as they were with
  // no history at all; only the error text and the exit status tell the two apart.
  const Result unreadable =
      RunStatus(scratch, {"--status", "--max-age", "5", "--folder", folder.Path()});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.out, result.out);
  // Only the beginning is compared, since the reason that follows is not fixed by this test.
  EXPECT_TRUE(unreadable.err.starts_with(
      "keepstow-run: Состояние копий не подтверждено: история запусков не читается: "))
      << unreadable.err;

  // Options that need --status or exclude each other, a value out of range, and a folder that does
  // not exist: each is refused with status 2, apart from the 1 that means stale copies, and with
  // nothing on standard output.
  const std::vector<std::vector<std::string>> wrong = {
      {"--json"},
      {"--verify", "--max-age", "3"},
      {"--status", "--max-age", "-1"},
      {"--status", "--verify"},
      {"--status", "--folder", folder.File("none")}};
  for (const auto& args : wrong) {
    const Result refused = RunStatus(scratch, args);
    EXPECT_EQ(refused.status, 2) << args.front() << " " << args.back();
    EXPECT_NE(refused.err.find("Подробнее: keepstow-run --help"), std::string::npos);
    EXPECT_EQ(refused.out, "");
  }
}

}  // namespace
}  // namespace keepstow
