// How the view maps the picture onto the screen, without widgets: the zoom
// (the whole picture fitted, or one of a ladder of levels), where the
// scaled picture lies in the view, which picture pixel a screen pixel shows,
// and which reduced copy a paint would read. All lengths on the screen side are
// device pixels; the picture's are picture pixels.
#pragma once

#include "settings/ConversionSettings.h"

#include <optional>
#include <string>

namespace orbicast {

// The zoom as the user chose it: Fit follows the view's and the picture's
// sizes; otherwise Level k shows the picture at 2^(k/2), half-octave steps.
struct TZoom {
  bool Fit = false;
  int Level = 0;
  bool operator==(const TZoom& other) const { return Fit == other.Fit && (Fit || Level == other.Level); }
};

constexpr int kLowestZoomLevel = -16;  // 1/256
constexpr int kHighestZoomLevel = 4;   // 4x
constexpr double kHighestZoomScale = 4.0;

// Kept in the program's settings key as the zoom in hundredths of a percent
// (10000 for 1:1), 0 for fit.
constexpr TIntegerSetting kPictureZoomSetting{"PictureZoom", {0, 40000, 10000}};
// The stored number of a zoom and back; a stored number between levels takes
// the nearest one.
int StoredZoom(const TZoom& zoom);
TZoom ZoomFromStored(int stored);

double LevelScale(int level);
// The largest scale at which the whole picture fits the view, 4x at most.
double FitScale(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight);
double ScaleOf(const TZoom& zoom, double fitScale);
// One step up or down the ladder from `current` (whatever it shows now).
// Stepping never goes above 4x, and never below the fitted size or 1:1,
// whichever is smaller; a step that reaches the fitted size gives Fit.
TZoom StepZoom(const TZoom& current, double fitScale, int steps);

// "Zoom 100 %", "Zoom 4.4 % (fit)".
std::string ZoomText(const TZoom& zoom, double fitScale);

// The scaled picture in the view along one axis: it covers the screen from
// Edge (may be negative, may be fractional) for Extent * Scale pixels.
struct TAxisPlace {
  double Edge = 0;
  double Scale = 1;
  int Extent = 0;  // picture pixels
  double Shown() const { return Extent * Scale; }
};

// An edge that keeps the picture where it can be seen: a picture narrower
// than the view is centred in it (on a whole screen pixel); a wider one
// covers the whole view.
double HeldEdge(double edge, double scale, int extent, int view);
// Where a new picture is placed: centred, a wider one by half of what it
// exceeds the view box's outer extent by, truncated, as the scroll box
// always did; then held.
double CentredEdge(double scale, int extent, int view, int outerView);
// The edge after a change of scale that keeps the picture point under screen
// position `anchor` where it is; then held.
double EdgeZoomedAround(const TAxisPlace& place, double newScale, double anchor, int view);

// The picture pixel shown by screen pixel `screen`; nothing when that screen
// pixel does not touch the picture. Zoomed in, the pixel under the screen
// pixel's centre; zoomed out, the screen pixels that touch the picture are
// spread evenly over it, so the first shows pixel 0 and the last the last.
std::optional<int> PicturePixelAt(const TAxisPlace& place, int screen);

// The reduced copy (level l: 2^l times; 0 the picture itself) a paint at
// `scale` would read: the smallest one still at least as large as the screen
// shows it.
int PyramidLevelFor(double scale, int levels);

}  // namespace orbicast
