// What the conversion tests share: the job with a recording of what a window
// would show, and an independent computation of the picture a band set
// should give.
#pragma once

#include "BandSetGenerator.h"
#include "conversion/ConversionJob.h"
#include "RecordingProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// What a window would show of a conversion run.
using RecordingOrbicastView = RecordingProgress;

// Orbicast's conversion job as the window drives it: the settings are read
// when each run starts, the reports recorded.
class TestProcessor {
 public:
  TestProcessor(RecordingProgress& view, const orbicast::TConversionSettings& settings, orbicast::TEventLog& log)
      : FView(view), FSettings(settings), FJob(log) {}

  // Converts one file; true when its JPEG was saved.
  bool ProcessFile(const std::string& path) {
    Last = FJob.Run({path, Options()}, FView);
    return Last.Status == kel::TJobResult::Written;
  }
  std::string ExpectedOutputName(const std::string& path) const { return FJob.ExpectedOutputName(path, Options()); }
  void SetDelayDisplay(bool delay) { FDelayDisplay = delay; }
  void SetOutputFolder(std::string folder) { FOutputFolder = std::move(folder); }

  const orbicast::TPicture& Bitmap() const { return FJob.Picture().Picture; }
  const std::string& OutputName() const { return FJob.OutputName(); }
  const orbicast::TConversionJob& Job() const { return FJob; }

  kel::TJobResult Last;

 private:
  orbicast::TConversionOptions Options() const {
    orbicast::TConversionOptions options(FSettings);
    options.Delay = FDelayDisplay;
    options.OutputFolder = FOutputFolder;
    return options;
  }

  RecordingProgress& FView;
  const orbicast::TConversionSettings& FSettings;
  orbicast::TConversionJob FJob;
  bool FDelayDisplay = false;
  std::string FOutputFolder;
};

// The expected conversion, computed from the samples directly: limits from
// the sorted non-zero samples, the gamma table, bytes blue-green-red.
struct ExpectedStretch {
  std::int32_t lower = 0, upper = 65535;

  ExpectedStretch(std::vector<std::uint16_t> samples, float lowPercent, float highPercent) {
    samples.erase(std::remove(samples.begin(), samples.end(), 0), samples.end());
    const double n = static_cast<double>(samples.size());
    if (samples.size() <= 65536) return;
    std::sort(samples.begin(), samples.end());
    const auto a = static_cast<size_t>(std::nearbyint(n * static_cast<double>(lowPercent) / 100.0));
    const auto b = static_cast<size_t>(std::nearbyint(n * static_cast<double>(highPercent) / 100.0));
    lower = samples[a - 1];
    upper = samples[b - 1];
  }

  std::uint8_t Byte(std::uint16_t value, float gamma) const {
    if (value >= upper) return 255;
    if (value <= lower) return 0;
    const float t = static_cast<float>(static_cast<double>(value - lower) / static_cast<double>(upper - lower));
    const float p = static_cast<float>(std::exp(std::log(static_cast<double>(t)) / static_cast<double>(gamma)));
    return static_cast<std::uint8_t>(std::nearbyint(255.0 * static_cast<double>(p)));
  }
};

// The samples of a band inside a rectangle, rows top to bottom.
inline std::vector<std::uint16_t> Region(const fixtures::BandImage& band, int left, int top, int right, int bottom) {
  std::vector<std::uint16_t> samples;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) samples.push_back(band.at(x, y));
  return samples;
}

// The 24-bit picture (rows top to bottom, blue-green-red) that red, green and
// blue bands give inside the rectangle.
inline std::vector<std::uint8_t> ExpectedPicture(const fixtures::BandImage* rgb[3], int left, int top, int right,
                                                 int bottom, float lowPercent, float highPercent, float gamma) {
  std::vector<std::uint8_t> bytes(static_cast<size_t>(right - left) * (bottom - top) * 3);
  for (int c = 0; c < 3; ++c) {
    const auto samples = Region(*rgb[c], left, top, right, bottom);
    const ExpectedStretch stretch(samples, lowPercent, highPercent);
    for (size_t i = 0; i < samples.size(); ++i) bytes[i * 3 + (2 - c)] = stretch.Byte(samples[i], gamma);
  }
  return bytes;
}
