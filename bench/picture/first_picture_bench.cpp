// bench-first-picture [--first-only] BAND OUTPUT-FOLDER [ROUNDS]
// A window's run on a band set as the job carries it out, timed from the
// moment the file (or URL: a band or a STAC item) is given: when the first
// picture is there, when each exact channel has replaced its part of it,
// and when the JPEG is saved; rounds with and without the first picture
// take turns, so that a shared machine's load falls on both alike. Prints
// each round and the medians. --first-only cancels each run as soon as its
// first picture is there, so a server's counts are those of the first
// picture (and of the little the run begins before it sees the cancel).
#include "conversion/ConversionJob.h"
#include "settings/EventLog.h"
#include "sources/RemoteReading.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The seconds since the run began at which the picture changed.
class TTimedProgress : public kel::TJobProgress {
 public:
  TTimedProgress(TClock::time_point start, bool firstOnly) : FStart(start), FFirstOnly(firstOnly) {}
  void Stage(const kel::TStage&) override {}
  void Fraction(double) override {}
  void PictureChanged() override {
    const std::lock_guard<std::mutex> guard(FLock);
    Changes.push_back(std::chrono::duration<double>(TClock::now() - FStart).count());
  }
  void Notice(const kel::TNotice& notice) override {
    if (!Cancelled() && (notice.Kind == kel::TNotice::Failure || notice.Kind == kel::TNotice::Reason))
      std::fprintf(stderr, "%s\n", notice.Text.c_str());
  }
  bool Cancelled() const override {
    if (!FFirstOnly) return false;
    const std::lock_guard<std::mutex> guard(FLock);
    return !Changes.empty();
  }
  std::vector<double> Changes;

 private:
  TClock::time_point FStart;
  bool FFirstOnly;
  mutable std::mutex FLock;
};

struct TRound {
  double First = 0, Exact = 0, Total = 0;
};

TRound RunOnce(const std::string& band, const std::string& folder, bool firstPicture, bool firstOnly = false) {
  orbicast::TEventLog log;
  orbicast::TConversionJob job(log);
  orbicast::TConversionJob::TRequest request{band, orbicast::TConversionOptions()};
  request.Options.OutputFolder = folder;
  request.Options.FirstPicture = firstPicture;
  const TClock::time_point start = TClock::now();
  TTimedProgress progress(start, firstOnly);
  const kel::TJobResult result = job.Run(request, progress);
  const double total = std::chrono::duration<double>(TClock::now() - start).count();
  // A cancelled run may end as failed: the reads the cancel cut short say so.
  if ((!firstOnly && result.Status != kel::TJobResult::Written) || progress.Changes.empty()) {
    std::fprintf(stderr, "the run wrote nothing: %s\n", result.Reason.c_str());
    std::exit(1);
  }
  return {progress.Changes.front(), progress.Changes.back(), total};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool firstOnly = argc > 1 && std::string(argv[1]) == "--first-only";
  if (firstOnly) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-first-picture [--first-only] BAND OUTPUT-FOLDER [ROUNDS]\n");
    return 2;
  }
  kel::InstallRemoteReading();
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  if (firstOnly) {
    std::vector<double> first, cancelled;
    for (int round = 0; round < rounds; ++round) {
      const TRound run = RunOnce(argv[1], argv[2], true, true);
      std::printf("round %d: first picture %.2f s, run cancelled after %.2f s\n", round + 1, run.First, run.Total);
      std::fflush(stdout);
      first.push_back(run.First);
      cancelled.push_back(run.Total);
    }
    std::printf("median: first picture %.2f s, run cancelled after %.2f s\n", Median(first), Median(cancelled));
    return 0;
  }
  std::vector<double> first, exact, with, without;
  for (int round = 0; round < rounds; ++round) {
    const TRound quick = RunOnce(argv[1], argv[2], true);
    const TRound plain = RunOnce(argv[1], argv[2], false);
    std::printf("round %d: first picture %.2f s, exact picture %.2f s, run %.2f s; without a first picture: "
                "red channel %.2f s, exact picture %.2f s, run %.2f s\n",
                round + 1, quick.First, quick.Exact, quick.Total, plain.First, plain.Exact, plain.Total);
    std::fflush(stdout);
    first.push_back(quick.First);
    exact.push_back(quick.Exact);
    with.push_back(quick.Total);
    without.push_back(plain.Total);
  }
  const auto sum = [](const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); };
  std::printf("median: first picture %.2f s, exact picture %.2f s; runs with a first picture / without, summed: "
              "%.3fx\n",
              Median(first), Median(exact), sum(with) / sum(without));
  return 0;
}
