/*
 * Computes zoom scales, picture placement and pixel lookup from its arguments alone, with no state
 * kept between calls. A TZoom becomes a number through ScaleOf, which needs the fitted scale that
 * FitScale gives, and StepZoom walks the ladder one OneStep at a time. CentredEdge and
 * EdgeZoomedAround each propose an edge and pass it through HeldEdge, so both obey the same
 * limits.
 */
#include "window/PictureZoom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orbicast {
namespace {

// Scales that differ by less than this are one scale (fit against a level).
constexpr double kSameScale = 1e-9;

bool Above(double scale, double than) { return scale > than * (1 + kSameScale); }

// Starts from the scale shown, so it also works from a fitted scale between levels. At a fit of
// 0.3, a step in gives level -3 (about 0.354); a step out from there finds level -4 (0.25) below
// the fit and returns Fit.
TZoom OneStep(const TZoom& current, double fitScale, bool in) {
  const double now = ScaleOf(current, fitScale);
  if (in) {
    for (int level = kLowestZoomLevel; level <= kHighestZoomLevel; ++level)
      if (Above(LevelScale(level), now)) return {false, level};
    return current;
  }
  const double lowest = std::min(fitScale, 1.0);
  for (int level = kHighestZoomLevel; level >= kLowestZoomLevel; --level)
    if (Above(now, LevelScale(level))) {
      if (Above(LevelScale(level), lowest)) return {false, level};
      break;
    }
  // The step reaches the bottom of the range: the fitted size, or 1:1 for a
  // picture that fits the view at more than that.
  if (!Above(now, lowest)) return current;
  return fitScale <= 1.0 ? TZoom{true, 0} : TZoom{false, 0};
}

}  // namespace

int StoredZoom(const TZoom& zoom) {
  return zoom.Fit ? 0 : static_cast<int>(std::lround(10000 * LevelScale(zoom.Level)));
}

// Rounding to the nearest level absorbs what StoredZoom rounded off: level -16 is stored as 39 and
// still comes back as -16. Negative numbers give 1:1.
TZoom ZoomFromStored(int stored) {
  if (stored == 0) return {true, 0};
  if (stored < 0) return {};
  const auto level = static_cast<int>(std::lround(2 * std::log2(stored / 10000.0)));
  return {false, std::clamp(level, kLowestZoomLevel, kHighestZoomLevel)};
}

double LevelScale(int level) { return std::pow(2.0, level / 2.0); }

double FitScale(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0) return 1.0;
  const double fit = std::min(static_cast<double>(viewWidth) / pictureWidth, static_cast<double>(viewHeight) / pictureHeight);
  return std::clamp(fit, LevelScale(kLowestZoomLevel), kHighestZoomScale);
}

double ScaleOf(const TZoom& zoom, double fitScale) { return zoom.Fit ? fitScale : LevelScale(zoom.Level); }

TZoom StepZoom(const TZoom& current, double fitScale, int steps) {
  TZoom zoom = current;
  for (int i = 0; i < std::abs(steps); ++i) zoom = OneStep(zoom, fitScale, steps > 0);
  return zoom;
}

std::string ZoomText(const TZoom& zoom, double fitScale) {
  const double percent = ScaleOf(zoom, fitScale) * 100;
  char text[48];
  // The switch at 9.95 keeps one decimal from rounding up to "10.0".
  std::snprintf(text, sizeof text, percent < 9.95 ? "Zoom %.1f %%%s" : "Zoom %.0f %%%s", percent,
                zoom.Fit ? " (fit)" : "");
  return text;
}

double HeldEdge(double edge, double scale, int extent, int view) {
  const double shown = extent * scale;
  if (shown <= view) return std::floor((view - shown) / 2);
  return std::clamp(edge, view - shown, 0.0);
}

double CentredEdge(double scale, int extent, int view, int outerView) {
  const double shown = extent * scale;
  return HeldEdge(-std::max(0.0, std::trunc((shown - outerView) / 2)), scale, extent, view);
}

double EdgeZoomedAround(const TAxisPlace& place, double newScale, double anchor, int view) {
  // With the edge at -50, scale 0.5 and anchor 100, the picture point is 300; at scale 1 the edge
  // becomes -200, unless HeldEdge moves it.
  const double pictureAt = (anchor - place.Edge) / place.Scale;
  return HeldEdge(anchor - pictureAt * newScale, newScale, place.Extent, view);
}

std::optional<int> PicturePixelAt(const TAxisPlace& place, int screen) {
  if (place.Extent <= 0) return std::nullopt;
  const double shown = place.Shown();
  if (screen < std::floor(place.Edge) || screen > std::ceil(place.Edge + shown) - 1) return std::nullopt;
  double pixel = 0;
  // An extent of 1000 at scale 0.1 covers 100 screen pixels: the first gives 0 and the last 99 *
  // 999 / 99 = 999. At one screen pixel or less the division is skipped and pixel 0 stands.
  if (place.Scale >= 1) pixel = std::floor((screen + 0.5 - place.Edge) / place.Scale);
  else if (shown > 1) pixel = std::round((screen - place.Edge) * (place.Extent - 1) / (shown - 1));
  return static_cast<int>(std::clamp(pixel, 0.0, place.Extent - 1.0));
}

int PyramidLevelFor(double scale, int levels) {
  if (scale >= 1 || levels <= 1) return 0;
  // Rounding down picks the larger copy: scale 0.3 gives level 1, half size. The small addition
  // keeps an exact power of two from falling one level short.
  const auto level = static_cast<int>(std::floor(std::log2(1 / scale) + kSameScale));
  return std::clamp(level, 0, levels - 1);
}

}  // namespace orbicast
