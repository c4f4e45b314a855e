#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace keepstow::testing {
namespace {

// The window keeps its files beside itself, so it must not land in a folder its user cannot
// write; this build is installed into a throw-away prefix to see what it puts where.
TEST(Install, LeavesTheWindowProgramOutOfSystemFolders) {
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(QStringLiteral(KEEPSTOW_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(KEEPSTOW_BUILD_DIR),
                 QStringLiteral("--prefix"), prefix.path()});
  ASSERT_TRUE(install.waitForFinished(120000));
  EXPECT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

  QStringList installed;
  QDirIterator files(prefix.path(), QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) installed << files.next().mid(prefix.path().size());
  for (const QString& file : installed) {
    EXPECT_FALSE(file.endsWith(QStringLiteral("/keepstow")) ||
                 file.endsWith(QStringLiteral("/keepstow.desktop")))
        << file.toStdString();
  }
}

}  // namespace
}  // namespace keepstow::testing
