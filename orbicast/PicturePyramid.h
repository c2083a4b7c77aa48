// Halved copies of a picture, each half the one before on both axes (the
// last no longer than 64 pixels), so a view can paint any zoom below 1:1
// from a copy at most twice as large as what it shows, never by scaling the
// whole picture. Together they take a third of the picture's memory.
#pragma once

#include "Picture.h"

#include <vector>

namespace orbicast {

class TPicturePyramid {
 public:
  // Makes the copies of `picture` afresh, reusing the memory of copies of
  // the same size. The caller holds whatever lock guards `picture`'s pixels.
  void Build(const TPicture& picture);
  void Clear() { std::vector<TPicture>().swap(FHalves); }

  // Halving `level` (1 the first); the picture itself is level 0 and not
  // held here. `level` from 1 to Levels() - 1.
  const TPicture& Halved(int level) const { return FHalves[level - 1]; }
  // How many levels there are, the picture itself counted.
  int Levels() const { return static_cast<int>(FHalves.size()) + 1; }

 private:
  std::vector<TPicture> FHalves;
};

// `source` averaged over 2 x 2 blocks into `halved` (recreated at half the
// size, rounded up; an odd last row or column stands for itself).
void HalvePicture(const TPicture& source, TPicture& halved);

}  // namespace orbicast
