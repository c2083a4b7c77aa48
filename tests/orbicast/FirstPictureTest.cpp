// A run on a JPEG 2000 set shows a first picture from the bands' reduced
// resolution before their full decode ends; the exact channels then replace
// it one by one, and the picture that is saved is exactly the one a run
// without a first picture makes.
#include "ConversionFixtures.h"
#include "settings/EventLog.h"
#include "conversion/FirstPicture.h"
#include "conversion/PictureComposition.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

const char* kTile = "T30VVH_20190101T112451";

TEST(FirstPictureReduction, HalvesUntilTheLongerSideFitsAndNoFurtherThanTheLevels) {
  struct Case {
    std::uint32_t width, height, levels;
    unsigned reduce;
  } cases[] = {
      {10980, 10980, 6, 4},  // a full tile: 687 pixels across
      {10980, 10980, 4, 3},  // no more halvings than the band has
      {5490, 5490, 6, 3},    // a 20 m band
      {1830, 1830, 6, 1},    // a 60 m band
      {1024, 1024, 6, 0},    // small enough already
      {2048, 300, 6, 1},     // the longer side decides
      {300, 2049, 6, 2},
      {10980, 10980, 1, 0},  // a band without coarser levels
  };
  for (const Case& c : cases)
    EXPECT_EQ(orbicast::FirstPictureReduction(c.width, c.height, c.levels), c.reduce)
        << c.width << " x " << c.height << ", " << c.levels << " levels";
}

// The picture as it is at each change the run reports.
class SnapshottingProgress : public RecordingProgress {
 public:
  explicit SnapshottingProgress(const orbicast::TConversionJob*& job) : FJob(job) {}
  void PictureChanged() override {
    RecordingProgress::PictureChanged();
    const orbicast::TSharedPicture& shared = FJob->Picture();
    const std::shared_lock<std::shared_mutex> reading(shared.Lock);
    snapshots.push_back(shared.Picture);
  }
  std::vector<orbicast::TPicture> snapshots;

 private:
  const orbicast::TConversionJob*& FJob;
};

// Peak signal to noise of one channel byte (blue 0, green 1, red 2) of two
// pictures of one size.
double Psnr(const orbicast::TPicture& a, const orbicast::TPicture& b, int byte) {
  double sum = 0;
  const std::size_t pixels = a.Bytes.size() / 3;
  for (std::size_t i = 0; i < pixels; ++i) {
    const double d = static_cast<double>(a.Bytes[i * 3 + byte]) - b.Bytes[i * 3 + byte];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(pixels);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

bool SameChannel(const orbicast::TPicture& a, const orbicast::TPicture& b, int byte) {
  if (a.Width != b.Width || a.Height != b.Height) return false;
  for (std::size_t i = byte; i < a.Bytes.size(); i += 3)
    if (a.Bytes[i] != b.Bytes[i]) return false;
  return true;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FirstPicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set = new TestFolder;
    // Smooth bands, so that the reduced picture spread over the whole one
    // stays close to it wherever it is placed right.
    const int width = 2400, height = 1300;
    for (int band = 2; band <= 4; ++band) {
      fixtures::BandImage image{width, height, std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height)};
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          image.samples[static_cast<std::size_t>(y) * width + x] =
              static_cast<std::uint16_t>(x < 100 ? 0 : 1000 + x * (band + 3) + y * (9 - band) + band * 300);
      fixtures::WriteJp2(*set / (std::string(kTile) + "_B0" + std::to_string(band) + ".jp2"), image, {256, 4, 2});
    }
  }
  static void TearDownTestSuite() { delete set; }

  struct Run {
    std::vector<orbicast::TPicture> snapshots;
    orbicast::TPicture final;
    std::string jpeg;
  };

  // One run on the set's red band into its own folder, the first picture on
  // or off, the display delayed or not.
  Run Convert(bool firstPicture, bool delay = false) {
    TestFolder out;
    orbicast::TEventLog log;
    orbicast::TConversionJob job(log);
    const orbicast::TConversionJob* watched = &job;
    SnapshottingProgress progress(watched);
    orbicast::TConversionOptions options(settings);
    options.OutputFolder = out.path();
    options.FirstPicture = firstPicture;
    options.Delay = delay;
    const kel::TJobResult result = job.Run({*set / (std::string(kTile) + "_B04.jp2"), options}, progress);
    EXPECT_EQ(result.Status, kel::TJobResult::Written) << result.Reason;
    return {progress.snapshots, job.Picture().Picture, ReadBytes(out / (std::string(kTile) + "-processed.jpg"))};
  }

  static TestFolder* set;
  orbicast::TPlainConversionSettings settings;
};
TestFolder* FirstPicture::set = nullptr;

TEST_F(FirstPicture, ComesFirstThenEachExactChannelReplacesItsPart) {
  const Run run = Convert(true);
  ASSERT_EQ(run.snapshots.size(), 4u) << "the first picture, then red, green and blue";
  const orbicast::TPicture& first = run.snapshots[0];
  ASSERT_EQ(first.Width, 2400);
  ASSERT_EQ(first.Height, 1300);
  for (int byte = 0; byte < 3; ++byte)
    EXPECT_GT(Psnr(first, run.final, byte), 35.0) << "the first picture looks like the exact one, byte " << byte;
  EXPECT_FALSE(first.Bytes == run.final.Bytes) << "the first picture is the reduced one";
  // Red (byte 2) is exact after the red channel; green and blue are still the first picture's.
  EXPECT_TRUE(SameChannel(run.snapshots[1], run.final, 2));
  EXPECT_TRUE(SameChannel(run.snapshots[1], first, 1));
  EXPECT_TRUE(SameChannel(run.snapshots[1], first, 0));
  EXPECT_TRUE(SameChannel(run.snapshots[2], run.final, 1));
  EXPECT_TRUE(SameChannel(run.snapshots[2], first, 0));
}

TEST_F(FirstPicture, LeavesTheFinalPictureAndTheJpegExactlyAsWithout) {
  const Run with = Convert(true);
  const Run without = Convert(false);
  EXPECT_EQ(without.snapshots.size(), 3u) << "red on black, then green, then blue";
  EXPECT_TRUE(with.final.Bytes == without.final.Bytes);
  EXPECT_FALSE(with.jpeg.empty());
  EXPECT_TRUE(with.jpeg == without.jpeg);
}

TEST_F(FirstPicture, IsNotMadeWhenTheDisplayIsDelayed) {
  EXPECT_EQ(Convert(true, true).snapshots.size(), 3u);
}

TEST_F(FirstPicture, CoversTheCropOnly) {
  settings.Values.CropLeft = 300;
  settings.Values.CropTop = 200;
  settings.Values.CropRight = 2000;
  settings.Values.CropBottom = 1250;
  const Run with = Convert(true);
  const Run without = Convert(false);
  ASSERT_EQ(with.snapshots.size(), 4u);
  EXPECT_EQ(with.snapshots[0].Width, 1700);
  EXPECT_EQ(with.snapshots[0].Height, 1050);
  EXPECT_GT(Psnr(with.snapshots[0], with.final, 1), 35.0);
  EXPECT_TRUE(with.final.Bytes == without.final.Bytes);
  EXPECT_TRUE(with.jpeg == without.jpeg);
}

// Drawn over a first picture, a channel of the same size replaces only its
// own bytes, and a channel that failed leaves its bytes black, as a run
// without a first picture would.
TEST(DrawingOverAFirstPicture, ReplacesOrBlacksOutOnlyTheChannelDrawn) {
  const std::int32_t width = 5, height = 3;
  kel::TDib red(FreeImage_AllocateT(FIT_UINT16, width, height));
  for (std::int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint16_t*>(FreeImage_GetScanLine(red.get(), y));
    for (std::int32_t x = 0; x < width; ++x) row[x] = 7;
  }
  orbicast::TLut16to8 lut{};
  lut[7] = 200;
  orbicast::TPicture picture;
  picture.Recreate(width, height);
  std::fill(picture.Bytes.begin(), picture.Bytes.end(), 90);

  orbicast::DisplayBitmap(picture, red.get(), nullptr, nullptr, 1, lut, lut, lut, true);
  ASSERT_EQ(picture.Width, width);
  EXPECT_EQ(picture.Bytes[2], 200);
  EXPECT_EQ(picture.Bytes[1], 90);
  EXPECT_EQ(picture.Bytes[0], 90);

  orbicast::DisplayBitmap(picture, red.get(), nullptr, nullptr, 2, lut, lut, lut, true);  // green failed
  EXPECT_EQ(picture.Bytes[picture.Bytes.size() - 2], 0);
  EXPECT_EQ(picture.Bytes[picture.Bytes.size() - 3], 90);

  kel::TDib smaller(FreeImage_AllocateT(FIT_UINT16, 4, 3));
  orbicast::DisplayBitmap(picture, smaller.get(), nullptr, nullptr, 1, lut, lut, lut, true);
  EXPECT_EQ(picture.Width, 4) << "a red channel of another size starts a new picture";
  EXPECT_EQ(picture.Bytes[0], 0);
}

}  // namespace
