// A cloud mask on its own grid, and how it lies under a picture's pixels.
// Each mask pixel is in one of three states: not classified (scene class 0,
// outside the swath), clear, or left out of the histogram limits (scene
// classes 1 saturated or defective, 3 cloud shadows, 8 and 9 clouds of
// medium and high probability, 10 thin cirrus; in a classification mask,
// opaque clouds and cirrus). Only clear pixels' samples count in the limits:
// a sample outside the swath that is not 0 (a reduced level's or an
// average's blur of the edge) is not ground. A mask laid onto a coarser grid
// has a fourth state, a fringe: clear under the pixel's centre, but with
// clouds or no-data within the ground that its value is made of.
//
// A band f times the mask's size on both axes (f = 1, 2, 3 or 6) takes, at
// its full-image pixel (x, y), the mask pixel (x / f, y / f) rounded down. A
// picture made at a reduced scale s, each of its pixels s band pixels
// across (a reduced resolution level), takes (x * s / f, y * s / f): the
// same rule on its own grid. A picture averaged down by a step that is no
// whole number (a quick look) takes the mask pixel under each pixel's centre.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel {

enum class TCloudState : std::uint8_t { Unclassified = 0, Clear = 1, LeftOut = 2, Fringe = 3 };

// The state of a scene classification (SCL) class.
TCloudState SceneClassState(std::uint32_t sceneClass);
// The state of a classification mask's pixel from its opaque-cloud and
// cirrus flags (its snow flag leaves a pixel clear).
TCloudState ClassificationState(bool opaqueClouds, bool cirrus);

// Two bits a pixel: a 20 m classification of a whole tile holds 7.5 MB while
// the bands load, not 30.
class TCloudMask {
 public:
  // `name` is the file's name, as the report gives it; every pixel starts
  // not classified.
  TCloudMask(std::string name, std::uint32_t width, std::uint32_t height);

  const std::string& Name() const { return FName; }
  std::uint32_t Width() const { return FWidth; }
  std::uint32_t Height() const { return FHeight; }

  TCloudState At(std::uint32_t x, std::uint32_t y) const {
    return static_cast<TCloudState>((FBits[std::size_t{y} * FRowBytes + x / 4] >> (x % 4 * 2)) & 3u);
  }
  void Set(std::uint32_t x, std::uint32_t y, TCloudState state);
  // Sets `count` pixels of row y from x on. Pixels share bytes: writers of
  // the same row must take turns.
  void SetRun(std::uint32_t x, std::uint32_t y, const TCloudState* states, std::uint32_t count);

 private:
  std::string FName;
  std::uint32_t FWidth;
  std::uint32_t FHeight;
  std::size_t FRowBytes;
  std::vector<std::uint8_t> FBits;
};

// The factors by which a band may measure its mask.
constexpr int kMaskFactors[] = {1, 2, 3, 6};

// The factor (one of kMaskFactors) by which a band of bandWidth x bandHeight
// measures the mask on both axes; none when there is no such factor.
std::optional<int> MaskFactor(std::uint32_t bandWidth, std::uint32_t bandHeight, std::uint32_t maskWidth,
                              std::uint32_t maskHeight);

// Why a mask of that size is not used with those bands.
std::string MaskMismatch(std::uint32_t bandWidth, std::uint32_t bandHeight, const std::string& maskName,
                         std::uint32_t maskWidth, std::uint32_t maskHeight);

// The mask under a picture whose pixel (x, y) lies at the band's full-image
// pixel ((Left + x) * Scale, (Top + y) * Scale): Left and Top place a crop,
// in the picture's own pixels.
class TMaskOnPicture {
 public:
  TMaskOnPicture(const TCloudMask& mask, int factor, int scale = 1, std::int64_t left = 0, std::int64_t top = 0);

  std::uint32_t MaskColumn(std::int64_t x) const {
    return static_cast<std::uint32_t>((FLeft + x) * FScale / FFactor);
  }
  std::uint32_t MaskRow(std::int64_t y) const { return static_cast<std::uint32_t>((FTop + y) * FScale / FFactor); }
  // The first picture column on mask column `column` (it may lie left of
  // the picture).
  std::int64_t FirstColumnOn(std::int64_t column) const { return (column * FFactor + FScale - 1) / FScale - FLeft; }
  TCloudState StateAt(std::int64_t x, std::int64_t y) const { return FMask.At(MaskColumn(x), MaskRow(y)); }
  // Whether a pixel in `state` counts in the limits: a clear one, and a
  // fringe one too under KeepingFringe.
  bool Keeps(TCloudState state) const {
    return state == TCloudState::Clear || (FKeepFringe && state == TCloudState::Fringe);
  }
  // The same mask keeping the fringes too: the clear ground under each
  // centre, for a picture too small to keep enough away from the edges.
  TMaskOnPicture KeepingFringe() const {
    TMaskOnPicture keeping(*this);
    keeping.FKeepFringe = true;
    return keeping;
  }

  // Whether every pixel of a width x height picture lies on the mask.
  bool Covers(std::int32_t width, std::int32_t height) const;

  // The pixels of the picture's row y (of `width` pixels) that it keeps,
  // as runs of columns [First, Last) from left to right. Found from the
  // mask's pixels, not the picture's, so a row costs a mask row's columns.
  struct TRun {
    std::int32_t First, Last;
  };
  void KeptRuns(std::int32_t y, std::int32_t width, std::vector<TRun>& runs) const;

  const TCloudMask& Mask() const { return FMask; }

 private:
  const TCloudMask& FMask;
  std::int64_t FFactor, FScale, FLeft, FTop;
  bool FKeepFringe = false;
};

// The mask laid onto the grid of a width x height picture averaged down from
// the band: picture pixel (x, y) takes the mask pixel under its centre, the
// band's point (left + (x + 0.5) * step, top + (y + 0.5) * step); a mask
// pixel spans `factor` band pixels. A centre off the mask is not classified.
// A clear centre becomes a fringe when any mask pixel under the pixel's
// square, widened by `reach` band pixels on each side (what a reduced
// level's samples draw on), is not clear. The result lies under the picture
// as a mask of factor 1.
TCloudMask MaskOnGrid(const TCloudMask& mask, int factor, double left, double top, double step, std::uint32_t width,
                      std::uint32_t height, double reach = 0);

// How many pixels of a width x height picture the mask puts in each state
// (a fringe is clear ground).
struct TCloudCounts {
  std::uint64_t Unclassified = 0;
  std::uint64_t Clear = 0;
  std::uint64_t LeftOut = 0;
  std::uint64_t Pixels() const { return Unclassified + Clear + LeftOut; }
  // What the mask says anything of: the shares of clear ground and of
  // clouds are of these, as ground outside the swath is neither.
  std::uint64_t Classified() const { return Clear + LeftOut; }
  // Fewer than 1 % of the classified pixels clear (none when nothing is
  // classified): too little ground to take limits from.
  bool TooLittleClear() const { return Clear == 0 || Clear * 100 < Classified(); }
};
TCloudCounts CountStates(const TMaskOnPicture& mask, std::int32_t width, std::int32_t height);

}  // namespace kel
