#include "merge/StreamedMerge.h"

#include "core/ParallelRows.h"
#include "core/Paths.h"
#include "image/ImageLimits.h"
#include "image/Jp2RowStream.h"
#include "image/ParallelWriters.h"
#include "jobs/BandDecoding.h"
#include "merge/MergeSaving.h"

#include <FreeImage.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>

namespace trimerge {
namespace {

// The stages of a streamed merge, said in the order of the whole-band
// path's as the decoding gets that far: a band's caption once a third of
// the tiles a band have been decoded before it, the saving caption once
// every tile has been.
class TStreamStages {
 public:
  explicit TStreamStages(kel::TJobProgress& progress) : FProgress(progress) {}
  // Says the captions up to `decoded` (0 to 1) not said yet.
  void Reach(double decoded) {
    for (; FSaid < 4 && decoded >= FSaid / 3.0; ++FSaid)
      Say(FProgress, FSaid < 3 ? std::string("Processing ") + BandName(kRed + FSaid)
                               : std::string("Saving...this will take some time!"));
  }
  // Says the captions up to and including band `band`'s.
  void ReachBand(int band) { Reach((band - kRed) / 3.0); }

 private:
  kel::TJobProgress& FProgress;
  int FSaid = 0;
};

// The run's progress while the bands decode and the file is written at
// once: the decoding's share as the whole-band path gives it, the writing's
// the rest; never backwards (several threads tell it), and silent once the
// run is cancelled.
class TJointMeter {
 public:
  explicit TJointMeter(const kel::TWorkMeter& meter) : FMeter(meter) {}
  kel::TWorkMeter Decoding() { return Part(FDecoded, {}); }
  // `also` is called after each report of the writing, on the writing's thread.
  kel::TWorkMeter Writing(std::function<void()> also) { return Part(FWritten, std::move(also)); }
  double Decoded() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FDecoded;
  }

 private:
  kel::TWorkMeter Part(double& share, std::function<void()> also) {
    const kel::TWorkMeter meter = FMeter;
    return kel::TWorkMeter(
        [this, &share, also](double fraction) {
          Tell(share, fraction);
          if (also) also();
        },
        [meter] { return meter.Cancelled(); });
  }
  void Tell(double& share, double fraction) {
    std::lock_guard<std::mutex> guard(FLock);
    share = std::max(share, fraction);
    const double done = 3 * kBandShare * FDecoded + (1 - 3 * kBandShare) * FWritten;
    if (done <= FDone || FMeter.Cancelled()) return;
    FDone = done;
    FMeter.Done(done);
  }

  kel::TWorkMeter FMeter;
  mutable std::mutex FLock;
  double FDecoded = 0, FWritten = 0, FDone = 0;
};

}  // namespace

// Merges a set of three grey 16-bit JPEG 2000 bands of one grid in strips:
// the bands decode tile row by tile row across the three while the rows
// they complete are deflated and written. None, having said nothing, when
// the set is not such a set or no format is chosen: the whole-band path
// then merges it (and tells what is wrong with it).
std::optional<kel::TJobResult> MergeStreamed(const TSetJob& job, kel::TFirstReason& progress,
                                             const kel::TWorkMeter& meter) {
  const TBandSet& files = job.plan.Files;
  const std::array<std::string, 3> names{files.Red, files.Green, files.Blue};
  std::array<kel::TBandReader, 3> readers;
  if (!ChoiceOf(job.options.Format)) return std::nullopt;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    // The row stream decodes JPEG 2000 tiles; GeoTIFF bands go the whole-band way.
    if (kel::BandFormatOf(names[i]) != FIF_JP2 || !kel::OpensAsGreyBand(readers[i], names[i], FIF_JP2))
      return std::nullopt;
    const kel::TJp2Header& header = readers[i].Header();
    // OpenJPEG's 32-bit samples and a 48-bit image, as the whole-band path asks.
    if (kel::BandDecodeRefusal(readers[i], {0, 0, header.Width, header.Height}, 4 + 6)) return std::nullopt;
  }
  if (!kel::StreamableBands({&readers[0].Header(), &readers[1].Header(), &readers[2].Header()})) return std::nullopt;

  TStreamStages stages(progress);
  stages.Reach(0);
  TJointMeter joint(meter);
  TTimes load;
  load.start = kel::PreciseNow();
  kel::TJp2RowStream stream(names, readers[0].Header(), kel::CoreCount(), joint.Decoding());
  const kel::TRgb16Rows rows = stream.Rows();
  const TPictureWrite write = [&](const TFormatChoice& choice, const std::string& output,
                                  const kel::TMoreTiffTags& tiffTags, const kel::TWorkMeter& saveMeter) {
    return kel::SaveRgb16RowsReplacing(choice.fif, rows, output, choice.flags, job.plan.Inputs, tiffTags, saveMeter);
  };
  TWritten written = WriteChosen(write, job, joint.Writing([&] { stages.Reach(joint.Decoded()); }));
  if (const int band = stream.FailedBand(); band >= 0) {
    stages.ReachBand(kRed + band);
    TellWhy(progress, std::string("Error loading ") + BandName(kRed + band),
            kel::AboutFile(names[band], kel::OneLine(stream.Failure())));
    stages.Reach(1);
    return NotMerged(job, progress);
  }
  stages.Reach(1);
  // The decoding's time, and each format's the time its writing went on after the last tile.
  const double tail = std::chrono::duration<double>(std::chrono::steady_clock::now() - stream.DecodedAt()).count();
  TTimes& format = job.options.Format == TSaveFormat::PNG ? written.png : written.tiff;
  format.start = format.end - std::min(tail, format.Seconds()) / 86400.0;
  load.end = format.start;
  return ReportWritten(progress, written, job, load);
}

}  // namespace trimerge
