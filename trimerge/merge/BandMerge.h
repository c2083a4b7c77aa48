// The whole-band path of a merge: each band loaded (or decoded on all
// cores) in turn into its samples of one 48-bit image.
#pragma once

#include "merge/MergeSteps.h"

#include "core/WorkMeter.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"
#include "jobs/BandReader.h"

#include <FreeImage.h>

#include <string>

namespace trimerge {

// One run of a set: the 48-bit image and which bands it holds.
class TMergeRun {
 public:
  explicit TMergeRun(kel::TJobProgress& progress) : FProgress(progress) {}

  void MergeBand(const std::string& name, FREE_IMAGE_FORMAT format, int band, const kel::TWorkMeter& meter);
  bool AllMerged() const { return FMerged == kAllBands; }
  FIBITMAP* Image() const { return FImage.get(); }

 private:
  void DecodeBand(kel::TBandReader& reader, const std::string& name, int band, const kel::TWorkMeter& meter);
  bool SameSize(unsigned width, unsigned height, int band);
  void StartImage(FIBITMAP* loaded);
  void CopyChannel(FIBITMAP* channel, int band, const kel::TWorkMeter& meter);

  kel::TJobProgress& FProgress;
  kel::TDib FImage;  // FIT_RGB16
  unsigned FMerged = 0;
};

}  // namespace trimerge
