// Reduced copies of a picture, each half the one before on both axes (the
// last no longer than 64 pixels), so a view can paint a zoom below 1:1 from
// a copy at most twice as large as what it shows (or from the picture
// itself), never by scaling the whole picture. The half-size copy is left
// out: paints between 1:2 and 1:1 read the picture itself, and the copies
// kept take a twelfth of the picture's memory, not a third.
#pragma once

#include "conversion/Picture.h"

#include <vector>

namespace orbicast {

class TPicturePyramid {
 public:
  // Makes the copies of `picture` afresh, reusing the memory of copies of
  // the same size. The caller holds whatever lock guards `picture`'s pixels.
  void Build(const TPicture& picture);
  void Clear() { std::vector<TPicture>().swap(FReduced); }

  // Level l is the picture reduced 2^l times; level 0 is the picture itself,
  // not held here. The levels a paint may ask for: 0 to Levels() - 1.
  int Levels() const { return FLevels; }
  // The level a paint that wants `level` reads: that one when it is kept,
  // else the next larger one kept (the picture itself for level 1).
  int KeptLevelAtMost(int level) const;
  // A kept level's copy (KeptLevelAtMost gives only those, and 0).
  const TPicture& Reduced(int level) const { return FReduced[level - kFirstKept]; }

  static constexpr int kFirstKept = 2;

 private:
  std::vector<TPicture> FReduced;  // levels kFirstKept, kFirstKept + 1, ...
  int FLevels = 1;
};

// `source` averaged over `factor` x `factor` blocks into `reduced`
// (recreated at 1/factor of the size, rounded up; the blocks at an odd last
// row or column average the pixels they have).
void ReducePicture(const TPicture& source, int factor, TPicture& reduced);

}  // namespace orbicast
