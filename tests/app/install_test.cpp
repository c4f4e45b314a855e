/*
 * Runs CMake's install step as a child process, compares the complete list of installed files with
 * the expected one, then opens the icons and the desktop entry to check what is in them.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "support/qt_text_print.h"

namespace keepstow::testing {
namespace {

// This build installed into a throw-away prefix: both programs, the desktop entry that starts
// the installed window wherever the prefix is, the icon it names in every size, each file
// a picture of its own size, and the manual pages and documents.
TEST(Install, PutsBothProgramsTheDesktopEntryTheIconAndTheDocumentsUnderThePrefix) {
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  QProcess install;
  // Error output joins standard output, so the failure message below can show both.
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(QStringLiteral(KEEPSTOW_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(KEEPSTOW_BUILD_DIR),
                 QStringLiteral("--prefix"), prefix.path()});
  ASSERT_TRUE(install.waitForFinished(120000));
  EXPECT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

  // Paths are cut to begin at the slash after the prefix, as in "/bin/keepstow", because the
  // prefix differs on each run.
  QStringList installed;
  QDirIterator files(prefix.path(), QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) installed << files.next().mid(prefix.path().size());
  // QDirIterator promises no order, so both lists are sorted before they are compared. Equality is
  // exact: an additional file fails the test just as a missing one does, and a newly installed
  // file needs its entry here.
  installed.sort();
  const int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};
  QStringList expected{"/bin/keepstow",
                       "/bin/keepstow-run",
                       "/share/applications/keepstow.desktop",
                       "/share/doc/keepstow/README.md",
                       "/share/doc/keepstow/changelog.gz",
                       "/share/doc/keepstow/copyright",
                       "/share/doc/keepstow/examples/keepstow-run.service",
                       "/share/doc/keepstow/examples/keepstow-run.timer",
                       "/share/man/man1/keepstow-run.1.gz",
                       "/share/man/man1/keepstow.1.gz"};
  for (const int size : iconSizes) {
    // One arg() call replaces both %1 marks: 16 gives "16x16".
    expected << QStringLiteral("/share/icons/hicolor/%1x%1/apps/keepstow.png").arg(size);
  }
  expected.sort();
  EXPECT_EQ(installed, expected);
  for (const int size : iconSizes) {
    const QString icon = QStringLiteral("share/icons/hicolor/%1x%1/apps/keepstow.png").arg(size);
    // An image that cannot be read has size 0x0, so a damaged icon fails here too.
    EXPECT_EQ(QImage(prefix.filePath(icon)).size(), QSize(size, size)) << icon.toStdString();
  }

  QFile entry(prefix.filePath(QStringLiteral("share/applications/keepstow.desktop")));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  // The line breaks on both sides make this match a whole line, so arguments after the program
  // would fail it.
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + prefix.path() + "/bin/keepstow\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=keepstow\n")));
}

}  // namespace
}  // namespace keepstow::testing
