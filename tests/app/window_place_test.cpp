#include "app/window_place.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace keepstow::testing {
namespace {

const QRect kDesign(278, 154, 626, 563);

TEST(WindowPlace, KeepsTheDesignWhenItFitsElseMovesAndShrinksOntoTheScreen) {
  struct Case {
    std::string what;
    QRect available;
    QRect place;
  };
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

// The offscreen platform's screen is 800 x 600: the design's place would reach past it.
TEST_F(WindowTest, OpensWhollyOnTheScreen) {
  Open();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(QRect(form->pos(), form->size() + QSize(8, 32)), PlaceOnScreen(kDesign, available));
  if (available.contains(kDesign)) {
    EXPECT_EQ(form->size(), QSize(618, 531));
  } else {
    EXPECT_TRUE(available.contains(QRect(form->pos(), form->size())));
  }
}

}  // namespace
}  // namespace keepstow::testing
