// orbicast-cli --max-size N run as scripts run it: the quick look is the full
// JPEG averaged down to its size (near enough), named "-Npx", placed on the
// map, for crops, 20 m sets, product zips and the batch options alike; a bad
// N is a usage error.
#include "BandSetGenerator.h"
#include "CloudyScenes.h"
#include "CommandRun.h"
#include "GdalFixtures.h"
#include "ProductGenerator.h"
#include "TestFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

const std::string kTile = "T30VVH_20190101T112451";
const std::string kLevel2A = "S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126";

// A JPEG's pixels as bytes red, green, blue, rows top to bottom.
struct Rgb {
  int width = 0, height = 0;
  std::vector<double> samples;
  double at(int x, int y, int c) const { return samples[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

Rgb ReadJpeg(const std::string& path) {
  FIBITMAP* bitmap = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
  if (!bitmap) return {};
  Rgb image{static_cast<int>(FreeImage_GetWidth(bitmap)), static_cast<int>(FreeImage_GetHeight(bitmap)), {}};
  for (int y = 0; y < image.height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, image.height - 1 - y);
    for (int x = 0; x < image.width; ++x)
      for (const int c : {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE}) image.samples.push_back(row[x * 3 + c]);
  }
  FreeImage_Unload(bitmap);
  return image;
}

// The full picture averaged down to width x height, each pixel the mean of
// the full pixels under it weighted by the area covered.
Rgb AveragedDown(const Rgb& full, int width, int height) {
  const double step = std::max(full.width, full.height) / static_cast<double>(std::max(width, height));
  Rgb small{width, height, std::vector<double>(static_cast<std::size_t>(width) * height * 3)};
  const auto overlap = [](double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double sums[3] = {}, weight = 0;
      for (int v = static_cast<int>(y * step); v < std::min<double>(full.height, std::ceil((y + 1) * step)); ++v)
        for (int u = static_cast<int>(x * step); u < std::min<double>(full.width, std::ceil((x + 1) * step)); ++u) {
          const double w = overlap(u, u + 1, x * step, (x + 1) * step) * overlap(v, v + 1, y * step, (y + 1) * step);
          for (int c = 0; c < 3; ++c) sums[c] += w * full.at(u, v, c);
          weight += w;
        }
      for (int c = 0; c < 3; ++c) small.samples[(static_cast<std::size_t>(y) * width + x) * 3 + c] = sums[c] / weight;
    }
  return small;
}

double Psnr(const Rgb& a, const Rgb& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.samples.size(); ++i) squares += (a.samples[i] - b.samples[i]) * (a.samples[i] - b.samples[i]);
  const double mse = squares / static_cast<double>(a.samples.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

CommandResult Cli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ORBICAST_CLI);
  return RunCommand(arguments);
}

std::string Level2AMetadata() {
  return std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/products/" + kLevel2A + ".SAFE/MTD_MSIL2A.xml";
}

// A set of smooth ground, slow waves with a little noise and a strip of
// no-data along the left edge, with four resolution levels; returns its
// first band's path. (The generator's usual bands jump by 9000 every few
// hundred pixels: their reduced levels ring at every jump, as any picture's
// do at its sharpest edges, and such a picture is all edges.)
std::uint16_t SmoothSample(int x, int y, int width, int band) {
  const double wave = std::sin(x / 110.0 + band) * std::cos(y / 80.0 - band) + std::sin((x + y) / 260.0);
  const unsigned noise = (static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u) % 201;
  return x < width / 8 ? 0 : static_cast<std::uint16_t>(5000 + 2000 * wave + noise);
}

std::string WriteSmoothSet(const std::string& folder, int width, int height, const std::string& stem,
                           const std::vector<std::string>& codes) {
  std::filesystem::create_directories(folder);
  for (std::size_t band = 0; band < codes.size(); ++band) {
    fixtures::BandImage image{width, height, std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        image.samples[static_cast<std::size_t>(y) * width + x] = SmoothSample(x, y, width, static_cast<int>(band));
    fixtures::WriteJp2(folder + "/" + stem + "_" + codes[band] + ".jp2", image, {0, 4, 2});
  }
  return folder + "/" + stem + "_" + codes.front() + ".jp2";
}

// The same ground as one 48-bit PNG picture, which is read whole.
std::string WriteSmoothPicture(const std::string& path, int width, int height) {
  FIBITMAP* picture = FreeImage_AllocateT(FIT_RGB16, width, height);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(picture, height - 1 - y));
    for (int x = 0; x < width; ++x)
      row[x] = {SmoothSample(x, y, width, 0), SmoothSample(x, y, width, 1), SmoothSample(x, y, width, 2)};
  }
  const bool saved = FreeImage_Save(FIF_PNG, picture, path.c_str(), 0);
  FreeImage_Unload(picture);
  return saved ? path : std::string();
}

TEST(QuickLookCommand, IsTheFullJpegAveragedDownUnderItsOwnName) {
  TestFolder folder;
  const std::string set10 = WriteSmoothSet(folder / "10m", 1280, 1024, kTile, {"B02", "B03", "B04"});
  const std::string set20 =
      WriteSmoothSet(folder / "20m", 800, 600, "T33XWJ_20220413T150759", {"B02_20m", "B03_20m", "B04_20m"});
  const std::string png = WriteSmoothPicture(folder / "scene.png", 900, 700);
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> crop;
    std::string size, output;
    int width, height;
  } cases[] = {
      // Two halvings decoded, then averaged down by 4.
      {"whole set", set10, {}, "320", kTile + "-processed", 320, 256},
      // One halving, the crop's edges between reduced pixels.
      {"crop", set10, {"--crop", "101,51,901,651"}, "400", kTile + "-processed", 400, 300},
      // A 20 m set's crop is given in 10 m pixels.
      {"20 m set, cropped", set20, {"--crop", "200,100,1400,1100"}, "300", "T33XWJ_20220413T150759_20m-processed",
       300, 250},
      // No larger than the picture: read at full size.
      {"larger than the picture", set20, {}, "5000", "T33XWJ_20220413T150759_20m-processed", 800, 600},
      // Read whole, cropped, then averaged down.
      {"48-bit PNG, cropped", png, {"--crop", "0,0,800,600"}, "400", "scene-processed", 400, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder full, quick;
    std::vector<std::string> fullRun{"-q", "--output-dir", full.path()};
    fullRun.insert(fullRun.end(), c.crop.begin(), c.crop.end());
    std::vector<std::string> quickRun = fullRun;
    quickRun[2] = quick.path();
    quickRun.insert(quickRun.end(), {"--max-size", c.size});
    fullRun.push_back(c.input);
    quickRun.push_back(c.input);
    const CommandResult fullResult = Cli(fullRun), quickResult = Cli(quickRun);
    ASSERT_EQ(fullResult.exitCode, 0) << fullResult.err;
    ASSERT_EQ(quickResult.exitCode, 0) << quickResult.err;
    const std::string quickName = c.output + "-" + c.size + "px.jpg";
    EXPECT_EQ(std::filesystem::directory_iterator(quick.path())->path().filename(), quickName);
    const Rgb picture = ReadJpeg(quick / quickName), whole = ReadJpeg(full / (c.output + ".jpg"));
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    const double psnr = Psnr(picture, AveragedDown(whole, c.width, c.height));
    EXPECT_GE(psnr, 28.0);
    std::cout << c.name << ": " << psnr << " dB\n";
  }
}

// GDAL reads the quick look's corner where the full picture's (or its
// crop's) is, with pixels as many times larger as the picture is smaller;
// the world file names the centre of the larger top-left pixel.
TEST(QuickLookCommand, MapPositionKeepsTheCornerWithLargerPixels) {
  TestFolder folder;
  const std::string red = geotest::WriteGeoBandSet(folder.path(), "T29ABC_20200101", 400, 300);
  const struct {
    const char* name;
    std::vector<std::string> options;
    int left, top;
    double step;
    int width, height;
  } cases[] = {
      {"whole picture", {"--max-size", "100"}, 0, 0, 4, 100, 75},
      {"crop", {"--crop", "40,30,360,270", "--max-size", "128"}, 40, 30, 2.5, 128, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder out;
    std::vector<std::string> arguments{"-q", "--output-dir", out.path()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(red);
    const CommandResult result = Cli(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string jpeg = out / ("T29ABC_20200101-processed-" + c.options.back() + "px.jpg");
    const Rgb picture = ReadJpeg(jpeg);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    const auto& t = geotest::kTileTransform;
    const std::array<double, 6> expected{t[0] + c.left * t[1], t[1] * c.step, 0, t[3] + c.top * t[5], 0,
                                          t[5] * c.step};
    const geotest::TGdalView view = geotest::ReadWithGdal(jpeg);
    EXPECT_EQ(view.epsg, geotest::kUtm29);
    ASSERT_TRUE(view.hasTransform);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(view.transform[i], expected[i], 1e-6) << i;
    std::istringstream world(ReadWholeFile(jpeg.substr(0, jpeg.size() - 4) + ".jgw"));
    std::array<double, 6> lines{};
    for (double& line : lines) world >> line;
    EXPECT_DOUBLE_EQ(lines[0], t[1] * c.step);
    EXPECT_DOUBLE_EQ(lines[4], expected[0] + expected[1] / 2);
    EXPECT_DOUBLE_EQ(lines[5], expected[3] + expected[5] / 2);
  }
}

// A product zip read in place gives its quick look beside the zip.
TEST(QuickLookCommand, ProductZipGivesItsQuickLookBesideIt) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(folder / "src", Level2AMetadata(), 600, 480, {"B02", "B03", "B04"});
  const std::string zip = fixtures::ZipFolder(safe, folder / "product.zip", fixtures::ZipCompression::Deflated);
  const CommandResult result = Cli({"-q", "--max-size", "300", zip});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Rgb picture = ReadJpeg(folder / "T33XWJ_20220413T150759_10m-processed-300px.jpg");
  EXPECT_EQ(picture.width, 300);
  EXPECT_EQ(picture.height, 240);
  EXPECT_FALSE(std::filesystem::exists(folder / "T33XWJ_20220413T150759_10m-processed.jpg"));
}

// The batch options take the quick look's name: the outputs in the folder
// asked for, each told in the report, a second run skipping them, a shard
// making only its own.
TEST(QuickLookCommand, BatchOptionsWorkWithTheQuickLooksNames) {
  TestFolder folder, out;
  for (const char* sub : {"a", "b"}) std::filesystem::create_directory(folder / sub);
  const std::string first = fixtures::WriteBandSet(folder / "a", 96, 64, {"B02", "B03", "B04"}, kTile)[0];
  const std::string second = fixtures::WriteBandSet(folder / "b", 96, 64, {"B02", "B03", "B04"}, "T31UDQ_20200101T105031")[0];
  std::ofstream(folder / "inputs.txt") << first << "\n" << second << "\n";
  const std::string firstLook = out / (kTile + "-processed-48px.jpg");
  const std::string secondLook = out / "T31UDQ_20200101T105031-processed-48px.jpg";

  const CommandResult shard = Cli({"-q", "--max-size", "48", "--output-dir", out.path(), "--shard", "1/2",
                                   "--input-list", folder / "inputs.txt"});
  ASSERT_EQ(shard.exitCode, 0) << shard.err;
  EXPECT_FALSE(std::filesystem::exists(firstLook));
  EXPECT_EQ(ReadJpeg(secondLook).width, 48);

  const CommandResult all = Cli({"--max-size", "48", "--output-dir", out.path(), "--skip-existing", "--report",
                                 folder / "report.jsonl", "--input-list", folder / "inputs.txt"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(all.out.find("Skipped, the output exists: " + secondLook), std::string::npos) << all.out;
  const Rgb picture = ReadJpeg(firstLook);
  EXPECT_EQ(picture.width, 48);
  EXPECT_EQ(picture.height, 32);
  EXPECT_NE(ReadWholeFile(folder / "report.jsonl").find(firstLook), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder / ("a/" + kTile + "-processed-48px.jpg")));
  EXPECT_FALSE(std::filesystem::exists(out / (kTile + "-processed.jpg")));
}

TEST(QuickLookCommand, ASizeThatIsNoWholeNumberAboveZeroIsAUsageError) {
  TestFolder folder;
  const std::string band = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"})[0];
  for (const std::string size : {"0", "-5", "abc", "", "12px", "1.5"}) {
    SCOPED_TRACE(size);
    const CommandResult result = Cli({"--max-size=" + size, band});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--max-size takes a whole number of pixels, 1 or more, not \"" + size + "\""),
              std::string::npos)
        << result.err;
  }
  const CommandResult apart = Cli({"--max-size", "-5", band});
  EXPECT_EQ(apart.exitCode, 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3) << "nothing written";
}

// The last "R: ..." limits line a run printed, and its red upper limit.
// The last line that starts with the limits (a cloud line may quote them).
std::string LastLimitsLine(const std::string& out) {
  const std::size_t at = out.rfind("\nR: ");
  return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}
int RedUpperLimit(const std::string& limitsLine) { return std::stoi(limitsLine.substr(limitsLine.find('-') + 1)); }

// A cloudy scene's quick look lays the mask onto its own grid: it tells the
// share left out as the full run does, and its limits, taken from the clear
// ground only, leave the bright clouds out.
TEST(QuickLookCommand, LeavesCloudsOutOfItsLimitsAtItsOwnGrid) {
  TestFolder folder, masked, plain;
  const cloudy::Scene scene = cloudy::WriteLevel2AScene(folder / "IMG_DATA", 600, 480);
  const CommandResult withMask = Cli({"--max-size", "600", "--output-dir", masked.path(), scene.red});
  const CommandResult without = Cli({"--max-size", "600", "--no-cloud-mask", "--output-dir", plain.path(), scene.red});
  ASSERT_EQ(withMask.exitCode, 0) << withMask.err;
  ASSERT_EQ(without.exitCode, 0) << without.err;
  const std::string prefix = "Clouds left out of the limits: ";
  const std::size_t line = withMask.out.find(prefix);
  ASSERT_NE(line, std::string::npos) << withMask.out;
  EXPECT_NEAR(std::stol(withMask.out.substr(line + prefix.size())), scene.Share(scene.Whole()), 1);
  EXPECT_NE(withMask.out.find(" % of the picture (T33XWJ_20220413T150759_SCL_20m.jp2)\n", line), std::string::npos);
  EXPECT_EQ(without.out.find("Clouds"), std::string::npos) << without.out;
  EXPECT_LT(RedUpperLimit(LastLimitsLine(withMask.out)), RedUpperLimit(LastLimitsLine(without.out)))
      << withMask.out << without.out;
}

// The six limits of a limits line, red's lower and upper first.
std::vector<int> Limits(const std::string& limitsLine) {
  std::vector<int> limits;
  std::istringstream line(limitsLine);
  std::string channel, pair;
  while (line >> channel >> pair) {
    limits.push_back(std::stoi(pair));
    limits.push_back(std::stoi(pair.substr(pair.find('-') + 1)));
  }
  return limits;
}

// A tile at the swath's edge, 40 % no-data: a reduced decode blurs the
// bands into the edge, and an average blurs clouds into the ground beside
// them; neither is clear ground, so the quick look's limits are the full
// picture's within a tenth of their range. Too small a quick look keeps too
// few clear samples, and its line says which limits it took instead.
TEST(QuickLookCommand, AtASwathEdgeTakesTheLimitsOfTheFullPicture) {
  TestFolder folder, full, quick;
  fixtures::MaskImage classes = fixtures::MakeCloudField(1200, 1200, 30);
  fixtures::CutSwathEdge(classes, 40);
  const std::string stem = "T33XWJ_20220413T150759";
  // Bright ground: a blur towards 0 pulls the lower limit down.
  const std::string red = fixtures::WriteLevel2ACloudySet(folder.path(), stem, classes, 1, 60, 900)[0];
  const CommandResult whole = Cli({"--output-dir", full.path(), red});
  const CommandResult small = Cli({"--max-size", "540", "--output-dir", quick.path(), red});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ASSERT_EQ(small.exitCode, 0) << small.err;
  const std::vector<int> expected = Limits(LastLimitsLine(whole.out)), got = Limits(LastLimitsLine(small.out));
  ASSERT_EQ(expected.size(), 6u) << whole.out;
  ASSERT_EQ(got.size(), 6u) << small.out;
  for (std::size_t i = 0; i < 6; ++i) {
    const int range = expected[i / 2 * 2 + 1] - expected[i / 2 * 2];
    EXPECT_NEAR(got[i], expected[i], range / 10.0) << "limit " << i << "\n" << whole.out << small.out;
  }
  const std::string line = "Clouds left out of the limits: 39 % of the picture (" + stem + "_SCL_60m.jp2)\n";
  EXPECT_NE(whole.out.find(line), std::string::npos) << whole.out;
  EXPECT_NE(small.out.find(line), std::string::npos) << small.out;

  // 300 x 300 pixels, 60 % of them ground: too few for any limits.
  const CommandResult tiny = Cli({"--max-size", "300", "--output-dir", quick.path(), red});
  ASSERT_EQ(tiny.exitCode, 0) << tiny.err;
  EXPECT_NE(tiny.out.find("\nClouds not left out of the limits: too few clear samples; the limits of all samples, "
                          "without the mask, were used: R: 0-65535   G: 0-65535   B: 0-65535, the full range: too "
                          "few samples for limits even so (" + stem + "_SCL_60m.jp2)\n"),
            std::string::npos)
      << tiny.out;
}

// A crop that does not fit the bands is refused by each band's load alike,
// and told once an input, in a full run and a quick look.
TEST(QuickLookCommand, ARefusedCropIsToldOnceAnInput) {
  TestFolder folder, other, out;
  const std::string red = fixtures::WriteBandSet(folder.path(), 300, 260, {"B02", "B03", "B04"})[0];
  const std::string second =
      fixtures::WriteBandSet(other.path(), 300, 260, {"B02", "B03", "B04"}, "T31UDQ_20190101T112451")[0];
  using TArguments = std::vector<std::string>;
  for (const TArguments& size : {TArguments{}, TArguments{"--max-size", "100"}}) {
    TArguments arguments = size;
    for (const char* argument : {"--crop", "9000,9000,10980,10980", "--output-dir", out.path().c_str()})
      arguments.push_back(argument);
    arguments.push_back(red);
    arguments.push_back(second);
    const CommandResult run = Cli(arguments);
    SCOPED_TRACE(run.out + run.err);
    ASSERT_EQ(run.exitCode, 0);
    const std::string told = run.out + run.err, message = "Crop request is ignored";
    std::size_t times = 0;
    for (std::size_t at = told.find(message); at != std::string::npos; at = told.find(message, at + 1)) ++times;
    EXPECT_EQ(times, 2u) << "once for each input";
  }
}

}  // namespace
