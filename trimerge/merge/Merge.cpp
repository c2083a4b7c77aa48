#include "merge/Merge.h"

#include "core/Paths.h"
#include "image/ImageFile.h"
#include "image/ParallelWriters.h"
#include "jobs/BandDecoding.h"
#include "jobs/InputPlans.h"
#include "sources/RemoteCancel.h"
#include "sources/StacItems.h"
#include "jobs/OutputSaving.h"
#include "merge/BandMerge.h"
#include "merge/MergeSaving.h"
#include "merge/MergeSteps.h"
#include "merge/StreamedMerge.h"
#include "products/Products.h"

#include <FreeImage.h>

namespace trimerge {
namespace {

// Writes the merged image in the chosen format, tells the user, and leaves
// the timings in the status line's hint.
kel::TJobResult SaveMerged(kel::TJobProgress& progress, const TMergeRun& run, const TSetJob& job, const TTimes& load,
                           const kel::TWorkMeter& meter) {
  const TPictureWrite write = [&](const TFormatChoice& choice, const std::string& output,
                                  const kel::TMoreTiffTags& tiffTags, const kel::TWorkMeter& saveMeter) {
    return kel::SaveRgb16Replacing(choice.fif, run.Image(), output, choice.flags, job.plan.Inputs, tiffTags,
                                   saveMeter);
  };
  return ReportWritten(progress, WriteChosen(write, job, meter), job, load);
}

// A set that is not to be merged: the user is told why (a console also
// which file), nothing is written.
kel::TJobResult Refuse(kel::TJobProgress& progress, const std::string& inputName, const std::string& refusal) {
  Say(progress, refusal);
  Tell(progress, kel::TNotice::Beep);
  TellWhy(progress, refusal, kel::AboutFile(inputName, refusal));
  return {kel::TJobResult::Failed, {}, kel::AboutFile(inputName, refusal)};
}

// Merges one set into the job's folder.
kel::TJobResult MergeSet(const TSetJob& job, kel::TFirstReason& progress, const kel::TWorkMeter& meter) {
  const TBandSet& files = job.plan.Files;
  // Read by the user before the values are: the output keeps them raw.
  if (const std::string scales = kel::DescribeScales(job.plan); !scales.empty()) Say(progress, scales);
  if (job.plan.Set.Derived())
    if (auto merged = MergeStreamed(job, progress, meter)) return *merged;
  TMergeRun run(progress);
  TTimes load;
  if (job.plan.Set.Derived()) {
    load.start = kel::PreciseNow();
    const std::string* names[] = {&files.Red, &files.Green, &files.Blue};
    for (int band = kRed; band <= kBlue; ++band)
      run.MergeBand(*names[band - 1], kel::BandFormatOf(*names[band - 1]), band,
                    meter.Part(kBandShare * (band - 1), kBandShare * band));
    load.end = kel::PreciseNow();
    Say(progress, "Saving...this will take some time!");
  }
  if (!run.AllMerged()) return NotMerged(job, progress);
  return SaveMerged(progress, run, job, load, meter.Part(3 * kBandShare, 1));
}

// The output and, for a PNG that carries the red band's map position or the
// bands' scales, its side files (a TIFF keeps them inside).
std::vector<std::string> CompleteFilesOf(const std::string& output, const kel::TInputPlan& plan,
                                         const TMergeOptions& options) {
  const bool png = options.Format == TSaveFormat::PNG;
  const bool mapped = options.WriteMapPosition && png;
  return kel::CompleteOutputFiles(output, mapped ? plan.Files.Red : std::string(),
                                  png && !kel::GdalScalesOf(plan).empty());
}

// True, having said so, when the set's output exists and is to be left alone.
bool LeftAlone(const TSetJob& job, kel::TJobProgress& progress) {
  const std::string output = OutputPathOf(job.plan.Set, job.options.Format, job.folder);
  if (!job.options.LeaveExistingOutputs || output.empty()) return false;
  if (!kel::AllFilesThere(CompleteFilesOf(output, job.plan, job.options))) return false;
  Say(progress, "Skipped, the output exists: " + output, kel::TStatusLine::Statistics);
  return true;
}

// Every set of the input (a product's granules, a STAC document's items, a
// band file's set), each into its plan's folder (or the options' folder); a
// set that cannot be read is refused, the others go on.
kel::TJobResult MergeInput(const std::string& inputName, const TMergeOptions& options, kel::TFirstReason& progress,
                           const kel::TWorkMeter& meter) {
  const std::vector<kel::TInputPlan> plans =
      kel::PlansOfInput(inputName, kel::ColouringOf(options.ProductFalseColour));
  if (plans.empty()) return {kel::TJobResult::NotConverted};
  kel::TJobResult result;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const double share = 1.0 / static_cast<double>(plans.size());
    const TSetJob job{inputName, plans[i], kel::OutputFolderOf(plans[i], options.OutputFolder), options};
    for (const std::string& warning : kel::WarningsOf(plans[i], false)) Tell(progress, kel::TNotice::Warning, warning);
    if (!plans[i].Refusal.empty()) result.Add(Refuse(progress, inputName, plans[i].Refusal));
    else if (LeftAlone(job, progress)) result.Add({kel::TJobResult::Skipped});
    else result.Add(MergeSet(job, progress, meter.Part(share * i, share * (i + 1))));
  }
  return result;
}
}  // namespace

std::string OutputPathOf(const TBandSet& set, TSaveFormat format, const std::string& folder) {
  if (!set.Derived() || format == TSaveFormat::None) return {};
  return kel::InFolder(kel::OutputNameOf(set, format == TSaveFormat::PNG ? kPng.ending : kTiff.ending), folder);
}

kel::TJobResult MergeFile(const std::string& inputName, const TMergeOptions& options, kel::TJobProgress& progress) {
  if (!kel::IsProductInput(inputName) && !kel::FileExists(inputName) && !kel::NamesUrl(inputName)) return {};
  const kel::TRemoteCancel remoteCancel([&progress] { return progress.Cancelled(); },
                                        kel::TRemoteCancel::EReach::Process);
  kel::TFirstReason reported(progress);
  const kel::TWorkMeter meter = kel::MeterOf(reported);
  try {
    const kel::TRemoteTemporaries temporaries;
    kel::TJobResult result = temporaries.Marked(MergeInput(inputName, options, reported, meter));
    meter.Done(1);
    return result;
  } catch (const kel::TCancelledError&) {
    Say(progress, "Cancelled");
    return {kel::TJobResult::Cancelled};
  }
}

// Only a band file of a Sentinel-2 set, a product or a STAC document is
// merged, so only its outputs can be there already (one a granule or item).
std::vector<std::string> ExpectedOutputPaths(const std::string& inputName, const TMergeOptions& options,
                                             bool withSideFiles) {
  const bool several = kel::IsProductInput(inputName) || kel::IsStacInput(inputName);
  std::vector<std::string> outputs;
  for (const kel::TInputPlan& plan : kel::PlansOfInput(inputName, kel::ColouringOf(options.ProductFalseColour))) {
    // A refused granule or item writes nothing; a refused band file is still named (its run tells why).
    if (!plan.Refusal.empty() && several) continue;
    const std::string output = OutputPathOf(plan.Set, options.Format, kel::OutputFolderOf(plan, options.OutputFolder));
    if (output.empty()) continue;
    if (!withSideFiles) outputs.push_back(output);
    else for (const std::string& file : CompleteFilesOf(output, plan, options)) outputs.push_back(file);
  }
  return outputs;
}

}  // namespace trimerge