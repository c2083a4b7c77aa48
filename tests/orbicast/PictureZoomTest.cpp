// The view's arithmetic: zoom steps, the fitted scale, the stored zoom, where
// the scaled picture lies, which picture pixel a screen pixel shows, and
// which halved copy a paint reads.
#include "window/PictureZoom.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orbicast;

namespace {

// A full tile in the window's picture box at its design size.
const double kTileFit = 479.0 / 10980;

TZoom Level(int level) { return {false, level}; }
const TZoom kFit{true, 0};

std::string Named(const TZoom& zoom) { return zoom.Fit ? "fit" : "level " + std::to_string(zoom.Level); }

}  // namespace

TEST(PictureZoom, StepsGoFromTheFittedSizeTo4x) {
  const struct {
    TZoom from;
    double fit;
    int steps;
    TZoom to;
  } cases[] = {
      {Level(0), kTileFit, 1, Level(1)},
      {Level(0), kTileFit, -1, Level(-1)},
      {Level(3), kTileFit, 1, Level(4)},
      {Level(4), kTileFit, 1, Level(4)},         // 4x is the top
      {kFit, kTileFit, 1, Level(-9)},            // the first level above the fitted 4.4 %
      {kFit, kTileFit, -1, kFit},                // the fitted size is the bottom
      {Level(-9), kTileFit, -1, kFit},           // the next level down would not fill the view
      {Level(-8), kTileFit, -2, kFit},
      {Level(0), kTileFit, -20, kFit},
      {Level(-1), 0.5, -1, kFit},                // a level that equals the fitted size is fit
      {kFit, 0.5, 1, Level(-1)},
      // A picture smaller than the view fits above 1:1; 1:1 is then the bottom.
      {kFit, 3.0, -1, Level(3)},
      {kFit, 3.0, 1, Level(4)},
      {Level(1), 3.0, -1, Level(0)},
      {Level(0), 3.0, -1, Level(0)},
      {kFit, 4.0, 1, kFit},                      // fitted at 4x already
      {kFit, 1.0, -1, kFit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Named(c.from) + " at fit " + std::to_string(c.fit) + ", " + std::to_string(c.steps) + " steps");
    const TZoom to = StepZoom(c.from, c.fit, c.steps);
    EXPECT_EQ(to, c.to) << Named(to);
  }
}

TEST(PictureZoom, TheFittedScaleKeepsTheAspectAndStopsAt4x) {
  EXPECT_DOUBLE_EQ(FitScale(10980, 10980, 650, 479), kTileFit);
  EXPECT_DOUBLE_EQ(FitScale(1000, 800, 650, 479), 479.0 / 800);
  EXPECT_DOUBLE_EQ(FitScale(2000, 100, 650, 479), 650.0 / 2000);
  EXPECT_DOUBLE_EQ(FitScale(12, 10, 650, 479), 4.0);
  EXPECT_DOUBLE_EQ(FitScale(0, 0, 650, 479), 1.0) << "no picture";
  EXPECT_GT(FitScale(100, 100, 0, 0), 0.0) << "a view with no room";
}

TEST(PictureZoom, TheStoredZoomIsHundredthsOfAPercentOrZeroForFit) {
  for (int level = kLowestZoomLevel; level <= kHighestZoomLevel; ++level)
    EXPECT_EQ(ZoomFromStored(StoredZoom(Level(level))), Level(level)) << level;
  const struct {
    int stored;
    TZoom zoom;
  } cases[] = {
      {0, kFit}, {10000, Level(0)}, {40000, Level(4)}, {20000, Level(2)}, {7071, Level(-1)},
      {12000, Level(1)},    // between levels: the nearest
      {-5, Level(0)},       // unreadable: first start's 1:1
      {999999, Level(4)},   // held to the ends
      {1, Level(kLowestZoomLevel)},
  };
  for (const auto& c : cases) EXPECT_EQ(ZoomFromStored(c.stored), c.zoom) << c.stored;
  EXPECT_EQ(StoredZoom(kFit), 0);
  EXPECT_EQ(StoredZoom(Level(0)), kPictureZoomSetting.Range.FirstStart);
  EXPECT_STREQ(kPictureZoomSetting.NamedAs, "PictureZoom");
}

TEST(PictureZoom, ZoomTexts) {
  EXPECT_EQ(ZoomText(Level(0), kTileFit), "Zoom 100 %");
  EXPECT_EQ(ZoomText(Level(4), kTileFit), "Zoom 400 %");
  EXPECT_EQ(ZoomText(Level(-1), kTileFit), "Zoom 71 %");
  EXPECT_EQ(ZoomText(Level(-7), kTileFit), "Zoom 8.8 %");
  EXPECT_EQ(ZoomText(kFit, kTileFit), "Zoom 4.4 % (fit)");
  EXPECT_EQ(ZoomText(kFit, 0.5), "Zoom 50 % (fit)");
}

TEST(PictureZoom, EdgesKeepThePictureInTheView) {
  const struct {
    double edge, scale;
    int extent, view;
    double held;
  } cases[] = {
      {0, 1, 40, 633, 296},          // narrower: centred on a whole pixel
      {-50, 1, 40, 633, 296},
      {0, 0.5, 1000, 633, 66},       // 500 of 633
      {10, 1, 1000, 633, 0},         // wider: no gap on the left
      {-500, 1, 1000, 633, -367},    // nor on the right
      {-100.25, 1, 1000, 633, -100.25},
      {-20000, 4, 10980, 633, -20000},
      {-50000, 4, 10980, 633, 633 - 43920.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(HeldEdge(c.edge, c.scale, c.extent, c.view), c.held) << c.edge << " " << c.scale << " " << c.extent;
}

TEST(PictureZoom, ANewPictureIsCentredAsTheScrollBoxAlwaysDid) {
  // Half of what it exceeds the box's outer extent by, truncated.
  EXPECT_DOUBLE_EQ(CentredEdge(1, 1000, 633, 650), -175);
  EXPECT_DOUBLE_EQ(CentredEdge(1, 1001, 633, 650), -175);
  EXPECT_DOUBLE_EQ(CentredEdge(1, 10980, 633, 650), -5165);
  EXPECT_DOUBLE_EQ(CentredEdge(1, 640, 633, 650), 0) << "wider than the view, narrower than the box";
  EXPECT_DOUBLE_EQ(CentredEdge(1, 40, 633, 650), 296);
  EXPECT_DOUBLE_EQ(CentredEdge(kTileFit, 10980, 479, 481), 0);
}

TEST(PictureZoom, ZoomingAroundAPointKeepsThePictureThere) {
  const struct {
    TAxisPlace place;
    double scale, anchor;
    int view;
  } cases[] = {
      {{-5165, 1, 10980}, std::sqrt(2.0), 300.5, 633},
      {{-5165, 1, 10980}, 4, 10.5, 633},
      {{-600, 2, 1000}, 1, 400.5, 633},
      {{-2000, 4, 1000}, 2, 300.5, 633},
      {{-100, 1, 2000}, 0.5, 0.5, 633},
      {{0, kTileFit, 10980}, LevelScale(-9), 200.5, 479},
  };
  for (const auto& c : cases) {
    const double before = (c.anchor - c.place.Edge) / c.place.Scale;
    const double edge = EdgeZoomedAround(c.place, c.scale, c.anchor, c.view);
    EXPECT_NEAR((c.anchor - edge) / c.scale, before, 1e-9) << c.place.Edge << " " << c.scale;
  }
  // Unless the picture would leave a gap: it is held in the view.
  EXPECT_DOUBLE_EQ(EdgeZoomedAround({-10, 2, 1000}, 1, 600.5, 633), 0);
  EXPECT_DOUBLE_EQ(EdgeZoomedAround({-367, 1, 1000}, 0.5, 600, 633), 66) << "now narrower: centred";
}

TEST(PictureZoom, TheScreenPixelsShowPicturePixels) {
  const struct {
    TAxisPlace place;
    int screen;
    std::optional<int> pixel;
  } cases[] = {
      {{0, 1, 10}, 0, 0},       {{0, 1, 10}, 9, 9},         {{0, 1, 10}, 10, std::nullopt},
      {{0, 1, 10}, -1, std::nullopt},
      {{-3, 1, 10}, 0, 3},      {{296, 1, 40}, 296, 0},     {{296, 1, 40}, 335, 39},
      // Zoomed in: each picture pixel covers four screen pixels.
      {{5, 4, 10}, 4, std::nullopt}, {{5, 4, 10}, 5, 0}, {{5, 4, 10}, 8, 0}, {{5, 4, 10}, 9, 1},
      {{5, 4, 10}, 44, 9},      {{5, 4, 10}, 45, std::nullopt},
      {{-1.5, std::sqrt(2.0), 100}, 0, 1},
      // Zoomed out: the first screen pixel on the picture shows pixel 0, the
      // last the last, even when neither lies on whole screen pixels.
      {{0, kTileFit, 10980}, 0, 0}, {{0, kTileFit, 10980}, 478, 10979}, {{0, kTileFit, 10980}, 479, std::nullopt},
      {{0, kTileFit, 10980}, 239, 5490},
      {{0.5, 0.1, 100}, 0, 0},  {{0.5, 0.1, 100}, 10, 99},  {{0.5, 0.1, 100}, 11, std::nullopt},
      {{0, 0.001, 100}, 0, 0},  // the whole picture within one screen pixel
      {{0, 1, 0}, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PicturePixelAt(c.place, c.screen), c.pixel)
        << "edge " << c.place.Edge << " scale " << c.place.Scale << " extent " << c.place.Extent << " at " << c.screen;
}

TEST(PictureZoom, APaintReadsTheSmallestCopyAtLeastAsLargeAsShown) {
  const struct {
    double scale;
    int levels, level;
  } cases[] = {
      {4, 9, 0}, {1, 9, 0}, {0.99, 9, 0}, {0.5, 9, 1}, {0.49, 9, 1}, {0.25, 9, 2},
      {kTileFit, 9, 4}, {LevelScale(-16), 9, 8}, {0.001, 3, 2}, {0.1, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PyramidLevelFor(c.scale, c.levels), c.level) << c.scale << " " << c.levels;
}
