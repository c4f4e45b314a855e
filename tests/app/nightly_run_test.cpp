#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <string>
#include <vector>

#include "app/window/nightly_run_box.h"
#include "app/window/nightly_units.h"
#include "shown_hint.h"
#include "support/qt_text_print.h"
#include "support/temp_folder.h"

namespace keepstow::testing {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// What `systemd-analyze --user verify` says of the units, as a user's manager would load them
// ("" when it finds nothing wrong).
QString VerifierComplaints(const TempFolder& scratch, const QString& unitFolder) {
  QProcess verify;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  ::mkdir(scratch.File("runtime").c_str(), 0700);
  environment.insert("HOME", Q(scratch.Path()));
  environment.insert("XDG_RUNTIME_DIR", Q(scratch.File("runtime")));
  verify.setProcessEnvironment(environment);
  verify.setProcessChannelMode(QProcess::MergedChannels);
  verify.start("systemd-analyze",
               {"--user", "verify", "--man=no", unitFolder + "/keepstow-run.service",
                unitFolder + "/keepstow-run.timer"});
  if (!verify.waitForFinished(60000)) return "systemd-analyze did not finish";
  const QString output = QString::fromLocal8Bit(verify.readAll());
  return verify.exitCode() == 0
             ? output
             : output + QStringLiteral("(exit status %1)").arg(verify.exitCode());
}

// Waits until the box has settled after its start or a click.
void WaitUntilSettled(const NightlyRunBox& box) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box.Busy(); }, 30000)) << "the box is still busy";
}

// systemd expands % in the whole line and $ in the words it hands the program, but takes the
// executable as it is written once % is resolved: the units must lead it to the very file.
TEST(NightlyUnits, TheManagerFindsTheProgramInAFolderWhoseNameSystemdWouldExpand) {
  if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
    GTEST_SKIP() << "systemd is not installed";
  for (const char* name : {"my programs $HOME 100%", "${HOME}", "$$ and %% and %h", "ends in $"}) {
    SCOPED_TRACE(name);
    const TempFolder scratch;
    const std::string programFolder = scratch.File(name);
    ::mkdir(programFolder.c_str(), 0755);
    const QString program = Q(programFolder + "/keepstow-run");
    ASSERT_TRUE(QFile::copy("/bin/true", program));
    const QString unitFolder = Q(scratch.File("config/systemd/user"));
    WriteNightlyUnits(unitFolder, NightlyUnitsFor(program));
    EXPECT_EQ(VerifierComplaints(scratch, unitFolder), "");

    // Proof that the verifier looks for the program the service names.
    ASSERT_TRUE(QFile::remove(program));
    EXPECT_NE(VerifierComplaints(scratch, unitFolder), "");
  }
}

TEST(NightlyUnits, APathSystemdCannotNameIsRefusedAndUnitFoldersFollowTheConfigHome) {
  try {
    NightlyUnitsFor("/home/o\"brien/bin/keepstow-run");
    ADD_FAILURE() << "a quote in the path was accepted";
  } catch (const NightlySetupError& e) {
    EXPECT_EQ(e.Text(),
              "Путь к программе содержит знаки, которых systemd не принимает: "
              "/home/o\"brien/bin/keepstow-run");
  }
  const auto folderFor = [](const QString& configHome) {
    QProcessEnvironment environment;
    environment.insert("HOME", "/home/u");
    if (!configHome.isNull()) environment.insert("XDG_CONFIG_HOME", configHome);
    return UserUnitFolder(environment);
  };
  EXPECT_EQ(folderFor({}), "/home/u/.config/systemd/user");
  EXPECT_EQ(folderFor("/srv/u/config"), "/srv/u/config/systemd/user");
  EXPECT_EQ(folderFor("relative"), "/home/u/.config/systemd/user");
}

TEST(NightlyRunBox, WithoutAUserManagerTheBoxSaysSoAndStaysClear) {
  const TempFolder scratch;
  ::mkdir(scratch.File("runtime").c_str(), 0700);
  NightlyRunSettings settings;
  // No session bus and a runtime folder without the manager's socket: nowhere to connect.
  settings.environment.remove("DBUS_SESSION_BUS_ADDRESS");
  settings.environment.insert("XDG_RUNTIME_DIR", Q(scratch.File("runtime")));
  settings.runProgram = "/usr/local/bin/keepstow-run";
  settings.unitFolder = Q(scratch.File("units"));
  NightlyRunBox box(nullptr, settings);
  WaitUntilSettled(box);
  const QString noManager = "Недоступно: нет диспетчера служб пользователя (systemctl --user)";
  EXPECT_FALSE(box.CheckBox()->isChecked());
  EXPECT_EQ(box.StateLabel()->text(), noManager);
  EXPECT_TRUE(
      ShownHint(box.StateLabel()->toolTip()).startsWith("systemctl --user show keepstow-run.timer"))
      << box.StateLabel()->toolTip().toStdString();

  box.show();
  QTest::mouseClick(box.CheckBox(), Qt::LeftButton);
  WaitUntilSettled(box);
  EXPECT_FALSE(box.CheckBox()->isChecked());
  EXPECT_EQ(box.StateLabel()->text(), noManager);
  EXPECT_FALSE(scratch.Has("units")) << "units written where nothing can run them";
}

// A stand-in for systemctl that keeps the timer's state in a file and notes each command, for
// the steps a real manager is not here to take. The command given as failing fails as
// systemctl does.
void WriteFakeSystemctl(const TempFolder& scratch, const std::string& failing) {
  scratch.Write("systemctl",
                "#!/bin/sh\n"
                "cd '" +
                    scratch.Path() +
                    "'\n"
                    "echo \"$*\" >> commands\n"
                    "case \"$*\" in\n"
                    "  '" +
                    failing +
                    "') echo 'Failed to enable unit: Unit file keepstow-run.timer does not exist.' "
                    ">&2; exit 1 ;;\n"
                    "  '--user show'*) if [ -e enabled ]; then\n"
                    "      printf 'NextElapseUSecRealtime=Thu 2026-12-17 00:23:11 "
                    "XYZ\\nUnitFileState=enabled\\nActiveState=active\\n'\n"
                    "    else printf "
                    "'NextElapseUSecRealtime=\\nUnitFileState=\\nActiveState=inactive\\n'; fi ;;\n"
                    "  '--user enable --now keepstow-run.timer') touch enabled ;;\n"
                    "  '--user disable --now keepstow-run.timer') rm -f enabled ;;\n"
                    "esac\n");
  ::chmod(scratch.File("systemctl").c_str(), 0755);
}

TEST(NightlyRunBox, TickingWritesTheUnitsAndEnablesTheTimerAndAFailureNamesItsCommand) {
  const TempFolder scratch;
  WriteFakeSystemctl(scratch, "--user enable --now keepstow-run.timer");
  NightlyRunSettings settings;
  settings.systemctl = Q(scratch.File("systemctl"));
  // A folder name that looks like markup: the line and its hint show it as it is.
  settings.runProgram = Q(scratch.File("keep <b>stow/keepstow-run"));
  settings.unitFolder = Q(scratch.File("units"));
  settings.programFolder = scratch.Path();
  scratch.Write("keepstow.conf", "jobs = 2\n");
  NightlyRunBox box(nullptr, settings);
  box.show();
  WaitUntilSettled(box);
  EXPECT_FALSE(box.CheckBox()->isChecked());

  // The window's folder without keepstow-run beside it.
  QTest::mouseClick(box.CheckBox(), Qt::LeftButton);
  WaitUntilSettled(box);
  EXPECT_FALSE(box.CheckBox()->isChecked());
  EXPECT_EQ(box.StateLabel()->text(), "Не найдена программа " + settings.runProgram);
  EXPECT_EQ(box.StateLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(ShownHint(box.StateLabel()->toolTip()), box.StateLabel()->text());
  EXPECT_FALSE(scratch.Has("units"));

  ::mkdir(scratch.File("keep <b>stow").c_str(), 0755);
  ASSERT_TRUE(QFile::copy("/bin/true", settings.runProgram));
  QTest::mouseClick(box.CheckBox(), Qt::LeftButton);
  WaitUntilSettled(box);
  EXPECT_FALSE(box.CheckBox()->isChecked());
  EXPECT_EQ(
      box.StateLabel()->text(),
      "Ошибка: systemctl --user enable --now keepstow-run.timer: Failed to enable unit: Unit file "
      "keepstow-run.timer does not exist.");
  // No options in the unit: the run takes them from keepstow.conf, where the box adds what a
  // night needs and keeps what the user chose.
  const std::string execStart =
      "\nExecStart=\"" + scratch.File("keep <b>stow/keepstow-run") + "\"\n";
  EXPECT_NE(scratch.Read("units/keepstow-run.service").find(execStart), std::string::npos);
  EXPECT_EQ(scratch.Read("keepstow.conf"), "jobs = 2\nkeep-going = да\n");

  WriteFakeSystemctl(scratch, "none");
  scratch.Write("commands", "");
  QTest::mouseClick(box.CheckBox(), Qt::LeftButton);
  WaitUntilSettled(box);
  EXPECT_TRUE(box.CheckBox()->isChecked());
  EXPECT_EQ(box.StateLabel()->text(), "Следующий запуск: 17.12.2026 00:23");
  QTest::mouseClick(box.CheckBox(), Qt::LeftButton);
  WaitUntilSettled(box);
  EXPECT_FALSE(box.CheckBox()->isChecked());
  EXPECT_EQ(box.StateLabel()->text(), "");
  const std::string show =
      "--user show keepstow-run.timer -p UnitFileState -p ActiveState -p NextElapseUSecRealtime\n";
  EXPECT_EQ(scratch.Read("commands"),
            show + "--user daemon-reload\n--user enable --now keepstow-run.timer\n" + show +
                "--user disable --now keepstow-run.timer\n" + show);
}

TEST(NightlyRunBox, AgainstTheUserManagerTheTimerIsEnabledAndDisabled) {
  QProcess probe;
  probe.start("systemctl", {"--user", "show-environment"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
    GTEST_SKIP() << "no systemd user manager here: "
                 << QString::fromLocal8Bit(probe.readAllStandardError()).trimmed().toStdString();
  }
  // The user's own timer is theirs: a test must not replace or disable it.
  NightlyRunSettings settings = NightlyRunSettings::OfThisProgram();
  const QString service = settings.unitFolder + "/keepstow-run.service";
  const QString timer = settings.unitFolder + "/keepstow-run.timer";
  if (QFile::exists(service) || QFile::exists(timer))
    GTEST_SKIP() << "the user has keepstow-run units already";
  const TempFolder scratch;
  settings.runProgram = Q(scratch.File("keepstow-run"));
  ASSERT_TRUE(QFile::copy("/bin/true", settings.runProgram));

  NightlyRunBox box(nullptr, settings);
  box.show();
  WaitUntilSettled(box);
  QTest::mouseClick(box.CheckBox(), Qt::LeftButton);
  WaitUntilSettled(box);
  EXPECT_TRUE(box.CheckBox()->isChecked()) << box.StateLabel()->text().toStdString();
  EXPECT_TRUE(box.StateLabel()->text().startsWith("Следующий запуск: "))
      << box.StateLabel()->text().toStdString();
  QTest::mouseClick(box.CheckBox(), Qt::LeftButton);
  WaitUntilSettled(box);
  EXPECT_FALSE(box.CheckBox()->isChecked()) << box.StateLabel()->text().toStdString();

  QFile::remove(service);
  QFile::remove(timer);
  QProcess::execute("systemctl", {"--user", "daemon-reload"});
}

}  // namespace
}  // namespace keepstow::testing
