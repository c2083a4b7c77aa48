// Renderings that read the bands as reflectance. The tables themselves
// against ESA's TCI rule and the reflectance limits; then whole runs of the
// command on two "dates" of the same ground, one product before processing
// baseline 04.00 (no offset) with clouds over part of it, one after (offset
// -1000) with a no-data strip: on their common clear land they must get the
// same colours with one shared stretch, with saved limits applied in
// separate runs, with the TCI look and with fixed reflectance limits, and
// visibly different ones with each picture's own stretch.
#include "CloudMaskGenerator.h"
#include "CommandRun.h"
#include "ProductGenerator.h"
#include "TestFolder.h"
#include "conversion/Rendering.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>

namespace fs = std::filesystem;

namespace {

kel::TBandScale Scale(double offset) { return {offset, 10000, true, "test"}; }

TEST(Rendering, TciTableFollowsEsasRule) {
  struct Case {
    double offset, saturation;
    int value, byte;
  };
  const Case cases[] = {
      {-1000, 0.25, 0, 0},       // no data
      {-1000, 0.25, 900, 0},     // reflectance below 0
      {-1000, 0.25, 1000, 0},    // reflectance 0
      {-1000, 0.25, 1001, 1},    // just above 0
      {-1000, 0.25, 2000, 102},  // 0.1: 1 + floor(0.1 * 254 / 0.25)
      {0, 0.25, 1000, 102},      // the same reflectance before 04.00
      {-1000, 0.25, 3500, 255},  // saturated
      {-1000, 0.25, 65535, 255},
      {0, 0.3558, 3558, 255},  // Level-1C saturation
      {0, 0.3558, 1000, 72},   // 1 + floor(0.1 * 254 / 0.3558)
  };
  for (const Case& c : cases) {
    orbicast::TLut16to8 lut{};
    orbicast::FillTciLut(lut, Scale(c.offset), c.saturation);
    EXPECT_EQ(lut[c.value], c.byte) << "value " << c.value << " offset " << c.offset;
  }
}

TEST(Rendering, FixedAndSharedLimitsAreInTheBandsOwnValues) {
  orbicast::TConversionOptions options;
  orbicast::TChannelLimits limits;
  orbicast::TLut16to8 lut{};
  EXPECT_FALSE(orbicast::BuildRenderedLut(options, 0, Scale(-1000), true, limits, lut)) << "plain stretch";

  options.RenderingValue.Kind = orbicast::TRenderingKind::Reflectance;
  options.RenderingValue.ReflectanceMax = 0.25;
  ASSERT_TRUE(orbicast::BuildRenderedLut(options, 0, Scale(-1000), true, limits, lut));
  EXPECT_EQ(limits.Min, 1000);
  EXPECT_EQ(limits.Max, 3500);
  ASSERT_TRUE(orbicast::BuildRenderedLut(options, 0, Scale(0), true, limits, lut));
  EXPECT_EQ(limits.Min, 1) << "no data stays black";
  EXPECT_EQ(limits.Max, 2500);

  options.RenderingValue.Kind = orbicast::TRenderingKind::Stretch;
  options.SharedLimits = orbicast::TReflectanceLimits{{0.02, 0.03, 0.04}, {0.2, 0.3, 0.4}, {}};
  ASSERT_TRUE(orbicast::BuildRenderedLut(options, 2, Scale(-1000), true, limits, lut));
  EXPECT_EQ(limits.Min, 1400);
  EXPECT_EQ(limits.Max, 5000);
}

// The same reflectances pooled from a band without offset and one with
// -1000 give the limits of either alone.
TEST(Rendering, PoolCountsReflectanceNotValues) {
  kel::THistogramCells before(orbicast::kHistogramCells, 0), after(orbicast::kHistogramCells, 0);
  for (int value = 100; value < 3000; ++value) {
    before[value] = 40;
    after[value + 1000] = 40;
  }
  orbicast::TPlainConversionSettings settings;
  orbicast::TReflectancePool alone, pooled;
  for (int channel = 0; channel < 3; ++channel) {
    alone.Add(channel, before, Scale(0));
    pooled.Add(channel, before, Scale(0));
    pooled.Add(channel, after, Scale(-1000));
  }
  const auto one = alone.Limits(settings), both = pooled.Limits(settings);
  ASSERT_TRUE(one && both);
  EXPECT_NEAR(one->Min[0], 0.0115, 0.0002);
  EXPECT_NEAR(one->Max[0], 0.2997, 0.0002);
  EXPECT_DOUBLE_EQ(one->Min[0], both->Min[0]);
  EXPECT_DOUBLE_EQ(one->Max[0], both->Max[0]);
  EXPECT_FALSE(orbicast::TReflectancePool().Limits(settings)) << "nothing pooled";
}

// ---- two dates of the same ground -------------------------------------

constexpr int kWidth = 420, kHeight = 330;  // 10 m bands; the SCL at 20 m
const std::string kLevel2A = "S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126";

// The ground's reflectance in each band: brighter to the east, with texture.
double Ground(int band, int x, int y) {
  const double east = static_cast<double>(x) / kWidth;
  return 0.02 + 0.01 * band + (0.12 + 0.04 * band) * east + 0.01 * ((x * 7 + y * 13) % 5);
}

enum class Hiding { Clouds, NoDataStrip };

// Where a date hides the ground: clouds over the eastern third, or no data
// over the western third.
bool Hidden(Hiding hiding, int x) { return hiding == Hiding::Clouds ? x >= 2 * kWidth / 3 : x < kWidth / 3; }

fixtures::BandImage Band(int band, Hiding hiding, int offset) {
  fixtures::BandImage image{kWidth, kHeight, std::vector<std::uint16_t>(kWidth * kHeight)};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double reflectance = Hidden(hiding, x) ? (hiding == Hiding::Clouds ? 0.7 : -1) : Ground(band, x, y);
      image.samples[static_cast<size_t>(y) * kWidth + x] =
          reflectance < 0 ? 0 : static_cast<std::uint16_t>(std::lround(reflectance * 10000) - offset);
    }
  return image;
}

fixtures::MaskImage SceneClasses(Hiding hiding) {
  fixtures::MaskImage mask{kWidth / 2, kHeight / 2, {std::vector<std::uint8_t>(kWidth / 2 * kHeight / 2)}};
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      mask.components[0][static_cast<size_t>(y) * mask.width + x] =
          Hidden(hiding, 2 * x) ? (hiding == Hiding::Clouds ? 9 : 0) : 4;
  return mask;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The real 04.00 metadata; for a date before 04.00 without its offsets.
std::string Metadata(const std::string& folder, bool withOffsets) {
  const std::string real =
      std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/products/" + kLevel2A + ".SAFE/MTD_MSIL2A.xml";
  if (withOffsets) return real;
  std::string name = kLevel2A;
  name.replace(name.find("N0400"), 5, "N0300");
  fs::create_directories(folder + "/" + name + ".SAFE");
  const std::string path = folder + "/" + name + ".SAFE/MTD_MSIL2A.xml";
  std::string text = ReadText(real);
  const std::string end = "</BOA_ADD_OFFSET_VALUES_LIST>";
  const std::size_t first = text.find("<BOA_ADD_OFFSET_VALUES_LIST>"), last = text.find(end);
  if (first == std::string::npos || last == std::string::npos) throw std::runtime_error("no offsets in " + real);
  text.erase(first, last + end.size() - first);
  const std::size_t baseline = text.find("04.00</PROCESSING_BASELINE>");
  if (baseline != std::string::npos) text.replace(baseline, 5, "03.00");
  std::ofstream(path) << text;
  return path;
}

struct Date {
  std::string product;  // the .SAFE folder
  // Beside the product, named after its granule's bands.
  std::string Output() const {
    return (fs::path(product).parent_path() / "T33XWJ_20220413T150759_10m-processed.jpg").string();
  }
};

// A product of one date: its bands, with the offset its metadata gives, and
// its scene classification where the metadata names it.
Date WriteDate(const TestFolder& folder, const std::string& name, Hiding hiding, bool after0400) {
  const std::string bands = folder / (name + "-bands");
  fs::create_directories(bands);
  const int offset = after0400 ? -1000 : 0;
  const char* codes[] = {"B04", "B03", "B02"};
  for (int i = 0; i < 3; ++i) fixtures::WriteJp2(bands + "/T_" + codes[i] + ".jp2", Band(2 - i, hiding, offset));
  const std::string product =
      fixtures::WriteProductFromBands(folder / name, Metadata(folder / (name + "-mtd"), after0400), bands);
  const std::string scl = product + "/" + fixtures::ProductSceneClassificationFile(product, "20m");
  fs::create_directories(fs::path(scl).parent_path());
  fixtures::WriteMaskJp2(scl, SceneClasses(hiding));
  return {product};
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgr;
};

Pixels ReadJpeg(const std::string& path) {
  FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
  if (!dib) return {};
  Pixels pixels{static_cast<int>(FreeImage_GetWidth(dib)), static_cast<int>(FreeImage_GetHeight(dib)), {}};
  for (int y = 0; y < pixels.height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(dib, pixels.height - 1 - y);
    pixels.bgr.insert(pixels.bgr.end(), row, row + pixels.width * 3);
  }
  FreeImage_Unload(dib);
  return pixels;
}

// The mean difference of the two pictures over the middle third, the land
// both dates see clear (a margin left for JPEG's blocks at its edges).
double CommonLandDifference(const std::string& a, const std::string& b) {
  const Pixels first = ReadJpeg(a), second = ReadJpeg(b);
  EXPECT_EQ(first.width, kWidth) << a;
  EXPECT_EQ(second.width, kWidth) << b;
  if (first.width != kWidth || second.width != kWidth) return 1e9;
  double sum = 0;
  int count = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = kWidth / 3 + 16; x < 2 * kWidth / 3 - 16; ++x)
      for (int c = 0; c < 3; ++c, ++count) {
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3 + c;
        sum += std::abs(first.bgr[i] - second.bgr[i]);
      }
  return sum / count;
}

struct TwoDates : ::testing::Test {
  TestFolder folder;
  Date before = WriteDate(folder, "before", Hiding::Clouds, false);
  Date after = WriteDate(folder, "after", Hiding::NoDataStrip, true);

  CommandResult Run(std::vector<std::string> options, const std::vector<std::string>& inputs) {
    std::vector<std::string> arguments{ORBICAST_CLI};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return RunCommand(arguments);
  }
  double Difference() { return CommonLandDifference(before.Output(), after.Output()); }
};

TEST_F(TwoDates, EachPicturesOwnStretchColoursTheCommonLandDifferently) {
  const CommandResult run = Run({}, {before.product, after.product});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GT(Difference(), 12.0);
}

TEST_F(TwoDates, RenderingsInReflectanceColourTheCommonLandAlike) {
  const std::vector<std::vector<std::string>> renderings = {
      {"--same-limits"}, {"--rendering", "tci"}, {"--rendering", "reflectance"}, {"--rendering=reflectance", "--reflectance=0.05,0.2"}};
  for (const auto& rendering : renderings) {
    const CommandResult run = Run(rendering, {before.product, after.product});
    ASSERT_EQ(run.exitCode, 0) << rendering[0] << "\n" << run.err;
    EXPECT_LT(Difference(), 1.5) << rendering[0];
    EXPECT_NE(run.out.find("Reflectance: offset 0 (MTD_MSIL2A.xml)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Reflectance: offset -1000 (MTD_MSIL2A.xml)"), std::string::npos) << run.out;
  }
}

// Measured once, written, and applied to each date in a run of its own: the
// same pictures as one run with the limits shared.
TEST_F(TwoDates, SavedLimitsAppliedInSeparateRunsGiveTheSharedStretch) {
  const std::string limits = folder / "limits.json";
  ASSERT_EQ(Run({"--same-limits", "--limits-out", limits}, {before.product, after.product}).exitCode, 0);
  const std::string together = ReadText(before.Output());
  fs::remove(before.Output());
  fs::remove(after.Output());
  fs::remove(limits);
  const CommandResult measured =
      Run({"--same-limits", "--measure-only", "--limits-out", limits}, {before.product, after.product});
  ASSERT_EQ(measured.exitCode, 0) << measured.err;
  EXPECT_FALSE(fs::exists(before.Output()) || fs::exists(after.Output())) << "measuring converts nothing";
  for (const Date* date : {&before, &after}) {
    const CommandResult run = Run({"--limits-from", limits}, {date->product});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  EXPECT_EQ(ReadText(before.Output()), together);
  EXPECT_LT(Difference(), 1.5);
  const std::string saved = ReadText(limits);
  EXPECT_NE(saved.find(before.product), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"reflectance\""), std::string::npos) << saved;
}

TEST_F(TwoDates, LimitsOptionsThatCannotWorkTogetherAreRefused) {
  const std::string limits = folder / "limits.json";
  const std::vector<std::vector<std::string>> refused = {
      {"--same-limits", "--shard", "1/2"},
      {"--same-limits", "--limits-from", limits},
      {"--limits-out", limits},
      {"--measure-only"},
      {"--same-limits", "--rendering", "tci"},
      {"--same-limits", "--limits-out", limits, "--log", limits},
      {"--same-limits", "--limits-out", limits, "--report", limits},
      {"--rendering", "glow"},
      {"--reflectance", "0.3,0.1"},
      {"--offset", "x"},
  };
  for (const auto& options : refused) {
    const CommandResult run = Run(options, {before.product});
    EXPECT_EQ(run.exitCode, 2) << options[0] << " " << options[1] << "\n" << run.err;
    EXPECT_FALSE(fs::exists(before.Output()));
  }
  std::ofstream(limits) << "{\"same_limits\": {\"red\": {\"reflectance\": [0.2, 0.1]}}}";
  const CommandResult broken = Run({"--limits-from", limits}, {before.product});
  EXPECT_EQ(broken.exitCode, 2);
  EXPECT_NE(broken.err.find(limits), std::string::npos) << broken.err;
}

// An input that cannot be read is left out of the measure and named; the
// others share the limits of what could be read.
TEST_F(TwoDates, AnUnreadableInputIsLeftOutOfTheMeasureAndNamed) {
  const std::string missing = folder / "T33XWJ_20220413T150759_B04.jp2";
  std::ofstream(missing) << "not a band";
  const CommandResult run = Run({"--same-limits"}, {before.product, missing, after.product});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Left out of the same limits, not read: " + missing), std::string::npos) << run.err;
  EXPECT_LT(Difference(), 1.5);
}

}  // namespace
