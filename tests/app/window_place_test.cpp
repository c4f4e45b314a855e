/*
 * Checks where the main window lands on screens of different sizes and scales, at three levels. A
 * table of rectangles exercises PlaceOnScreen alone, a fixture test compares a real window with
 * that function's answer, and the last test starts a probe process per screen and parses the
 * rectangles it prints. The probe is separate because Qt reads the screen layout and scale from
 * the environment when the application starts. Later levels use PlaceOnScreen as their reference,
 * so the table must hold for them to mean anything.
 */
#include "app/window/window_place.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "window_fixture.h"

// Readable failure messages for places on the screen.
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

namespace keepstow::testing {
namespace {

// This is the outer rectangle, frame included: the 618 x 531 client area plus 8 across and 32 down
// gives 626 x 563.
const QRect kDesign(278, 154, 626, 563);

TEST(WindowPlace, KeepsTheDesignWhenItFitsElseMovesAndShrinksOntoTheScreen) {
  struct Case {
    std::string what;
    QRect available;
    QRect place;
  };
  // Moving comes before shrinking. At 800 x 600 the right edge would be 278 + 626 = 904, so x
  // becomes 800 - 626 = 174, and y becomes 600 - 563 = 37. Only a side longer than the available
  // one is cut, as when 563 becomes 560. An axis that already fits stays: on the left-hand screen
  // y remains 154 while x becomes 0 - 626 = -626.
  const std::vector<Case> cases = {
      {"large screen", QRect(0, 0, 1920, 1080), kDesign},
      {"exactly enough", QRect(278, 154, 626, 563), kDesign},
      {"800 x 600", QRect(0, 0, 800, 600), QRect(174, 37, 626, 563)},
      {"800 x 600 less a panel", QRect(0, 0, 800, 560), QRect(174, 0, 626, 560)},
      // 1280 x 1024 at scale 2 is 640 x 512 in the window's own pixels.
      {"scale 2 on 1280 x 1024", QRect(0, 0, 640, 512), QRect(14, 0, 626, 512)},
      {"smaller than the window", QRect(0, 0, 600, 400), QRect(0, 0, 600, 400)},
      {"a panel on the left", QRect(700, 0, 1000, 800), QRect(700, 154, 626, 563)},
      {"a second screen on the left", QRect(-1024, 0, 1024, 768), QRect(-626, 154, 626, 563)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceOnScreen(kDesign, c.available), c.place) << c.what;
  }
}

// The offscreen platform's own screen is 800 x 800: the design's place would reach past its
// right edge.
TEST_F(WindowTest, OpensWhollyOnTheScreen) {
  Open();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(QRect(form->pos(), form->size() + QSize(8, 32)), PlaceOnScreen(kDesign, available));
  // The exact client size is required only where the design fits unmoved; elsewhere the window may
  // have been shrunk, so lying within the available area is enough.
  if (available.contains(kDesign)) {
    EXPECT_EQ(form->size(), QSize(618, 531));
  } else {
    EXPECT_TRUE(available.contains(QRect(form->pos(), form->size())));
  }
}

// The window's frame as the design counts it: a title bar above and a thin border around.
constexpr int kBorder = 4;
// Together with the border this gives the 8 x 32 the previous test adds: 2 * 4 across, 28 + 4
// down.
constexpr int kTitleBar = 28;

// A failed probe leaves this empty with scale 0, and the caller's check of "available" then stops
// the test.
struct ProbedWindow {
  QMap<QString, QRect> rects;  // "available", "window" and controls in the window's coordinates
  double scale = 0;
  QString output;
};

// Opens the window in a process of its own on one screen of the given size and scale.
ProbedWindow ProbeWindow(const TempFolder& folder, const QSize& screen, const QString& scale) {
  // Both DPI values are 96 and dpr is 1, so the screen adds no scaling and QT_SCALE_FACTOR alone
  // decides it.
  folder.Write("screen.json", QStringLiteral(R"({"screens": [{"name": "probe", "x": 0, "y": 0,
      "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                                  .arg(screen.width())
                                  .arg(screen.height())
                                  .toStdString());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM",
             QString::fromStdString("offscreen:configfile=" + folder.File("screen.json")));
  env.insert("QT_SCALE_FACTOR", scale);
  // An inherited per-screen factor would alter the scale being tested.
  env.remove("QT_SCREEN_SCALE_FACTORS");
  QProcess probe;
  probe.setProcessEnvironment(env);
  // Keeps Qt's warnings out of the standard output parsed below while still showing them in the
  // test log.
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(QStringLiteral(KEEPSTOW_WINDOW_GEOMETRY_PROBE),
              {QString::fromStdString(folder.Path())});
  ProbedWindow probed;
  if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return probed;
  probed.output = QString::fromUtf8(probe.readAllStandardOutput());
  // Two words carry the scale, as in "scale 2"; five carry a name, then x, y, width and height.
  // Lines of other lengths are ignored.
  for (const QString& line : probed.output.split('\n', Qt::SkipEmptyParts)) {
    const QStringList words = line.split(' ');
    if (words.size() == 2 && words[0] == "scale") probed.scale = words[1].toDouble();
    if (words.size() == 5)
      probed.rects[words[0]] =
          QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
  }
  return probed;
}

// The clock, the close box and the footer went off small and scaled screens once.
TEST(WindowOnAScreen, FrameClockCloseBoxAndFooterAreAllOnTheScreen) {
  struct Case {
    QSize screen;
    QString scale;
    QRect available;  // in the window's own pixels
  };
  const std::vector<Case> cases = {
      {QSize(1920, 1080), "1", QRect(0, 0, 1920, 1080)},
      {QSize(800, 600), "1", QRect(0, 0, 800, 600)},
      {QSize(1280, 1024), "2", QRect(0, 0, 640, 512)},
      {QSize(1600, 1200), "2", QRect(0, 0, 800, 600)},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.screen.width()) + " x " +
                             std::to_string(c.screen.height()) + " at scale " +
                             c.scale.toStdString();
    const ProbedWindow probed = ProbeWindow(folder, c.screen, c.scale);
    ASSERT_EQ(probed.rects.value("available"), c.available)
        << what << ": the screen was not the one asked for: " << probed.output.toStdString();
    EXPECT_EQ(probed.scale, c.scale.toDouble()) << what;

    const QRect window = probed.rects.value("window");
    // Rebuilds the outer rectangle from the client size. On the 640 x 512 area, a client of 618 x
    // 480 gives the expected 626 x 512.
    const QRect frame(window.topLeft(), window.size() + QSize(2 * kBorder, kTitleBar + kBorder));
    EXPECT_EQ(frame, PlaceOnScreen(kDesign, c.available)) << what;
    EXPECT_TRUE(c.available.contains(frame)) << what;
    // QRect::right() is the last pixel inside, hence the + 1. For a frame spanning x 14 to 639 the
    // box starts at 639 - 28 + 1 = 612 and ends at 639.
    const QRect closeBox(frame.right() - kTitleBar + 1, frame.top(), kTitleBar, kTitleBar);
    EXPECT_TRUE(c.available.contains(closeBox)) << what;

    // Inside the window, and so on the screen.
    const QPoint inside = frame.topLeft() + QPoint(kBorder, kTitleBar);
    for (const QString name :
         {"clockLabel", "progressLabel", "footer", "forumLink", "downloadButton"}) {
      ASSERT_TRUE(probed.rects.contains(name)) << what << ": " << name.toStdString();
      // The probe reports controls relative to the client area, so they are shifted past the
      // border and title bar before comparison.
      const QRect control = probed.rects.value(name).translated(inside);
      EXPECT_TRUE(QRect(inside, window.size()).contains(control))
          << what << ": " << name.toStdString() << " reaches past the window";
    }
    EXPECT_LT(probed.rects.value("progressLabel").right(), probed.rects.value("clockLabel").left())
        << what << ": the progress line covers the clock";
  }
}

}  // namespace
}  // namespace keepstow::testing
