// Cloudy band sets with their masks through Orbicast's processing: the limits
// come from the clear pixels only, every pixel is still stretched with them,
// and a line after the limits line says what was done; checked against an
// independent computation. A set without a mask, or with the setting off,
// converts as ever.
#include "CloudyScenes.h"
#include "settings/EventLog.h"
#include "ProductGenerator.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using cloudy::Area;

namespace {

const std::string kStem = "T33XWJ_20220413T150759";
const std::string kLevel2A = "S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126";

struct Conversion {
  Conversion() { log.Setup(logFolder.path(), true); }
  bool Run(const std::string& path) { return processor.ProcessFile(path); }
  std::vector<std::uint8_t> Picture() const {
    return {processor.Bitmap().Bytes.begin(), processor.Bitmap().Bytes.end()};
  }
  // The status lines from the last limits line on.
  std::vector<std::string> LinesFromLastLimits() const {
    auto last = std::find_if(view.stages.rbegin(), view.stages.rend(),
                             [](const std::string& line) { return line.rfind("R: ", 0) == 0; });
    return {last == view.stages.rend() ? view.stages.end() : std::prev(last.base()), view.stages.end()};
  }
  bool Logged(const std::string& text) const {
    return std::any_of(log.DebugLog().begin(), log.DebugLog().end(), [&](const std::string& line) {
      return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    });
  }

  TestFolder logFolder;
  RecordingOrbicastView view;  // keeps every status line in order
  orbicast::TPlainConversionSettings settings;
  orbicast::TEventLog log{QLocale(QLocale::English, QLocale::UnitedStates)};
  TestProcessor processor{view, settings, log};
};

// The picture with plain limits: every non-zero sample counted.
std::vector<std::uint8_t> PlainPicture(const cloudy::Scene& scene, const Area& r) {
  const fixtures::BandImage* rgb[3] = {&scene.bands.red, &scene.bands.green, &scene.bands.blue};
  return ExpectedPicture(rgb, r.left, r.top, r.right, r.bottom, 0.5f, 99.9f, 1.4f);
}

std::string CloudsLine(const cloudy::Scene& scene, const Area& r) {
  return "Clouds left out of the limits: " + std::to_string(scene.Share(r)) + " % of the picture (" +
         fs::path(scene.maskFile).filename().string() + ")";
}

// The run left the clouds out: the picture, the limits line and the line
// after it are those of the independent computation, and the picture is not
// the plain one (so the mask made a difference).
void ExpectCloudsLeftOut(const Conversion& run, const cloudy::Scene& scene, const Area& r) {
  EXPECT_EQ(run.Picture(), scene.Picture(r)) << "picture differs";
  EXPECT_NE(run.Picture(), PlainPicture(scene, r)) << "the mask changed nothing";
  EXPECT_EQ(run.LinesFromLastLimits(), (std::vector<std::string>{scene.LimitsLine(r), CloudsLine(scene, r)}));
  EXPECT_TRUE(run.Logged(CloudsLine(scene, r)));
  EXPECT_EQ(run.view.messages, std::vector<std::string>{});
}

// "R: a-b   G: c-d   B: e-f" of every sample's limits, as a line quotes them.
std::string PlainLimits(const cloudy::Scene& scene, const Area& r) {
  const fixtures::BandImage* rgb[3] = {&scene.bands.red, &scene.bands.green, &scene.bands.blue};
  std::string line;
  for (int c = 0; c < 3; ++c) {
    const ExpectedStretch stretch(::Region(*rgb[c], r.left, r.top, r.right, r.bottom), 0.5f, 99.9f);
    line += std::string(c ? "   " : "") + "RGB"[c] + ": " + std::to_string(stretch.lower) + "-" +
            std::to_string(stretch.upper);
  }
  return line;
}

void ExpectPlainLimits(const Conversion& run, const cloudy::Scene& scene, const Area& r) {
  EXPECT_EQ(run.Picture(), PlainPicture(scene, r)) << "not the plain limits";
  EXPECT_FALSE(run.Logged("of the limits")) << "a cloud line without clouds left out";
}

}  // namespace

// A 20 m set with its 20 m classification in the same folder: one mask
// pixel under each band pixel.
TEST(CloudMaskConversion, SceneClassificationBesideTheBands) {
  TestFolder folder;
  const cloudy::Scene scene = cloudy::WriteScene(fixtures::MakeSceneClasses(480, 400, 3), false, 1, folder / "R20m",
                                                 kStem, "_20m", folder / ("R20m/" + kStem + "_SCL_20m.jp2"));
  Conversion run;
  ASSERT_TRUE(run.Run(scene.green));
  ExpectCloudsLeftOut(run, scene, scene.Whole());
}

// 10 m bands, the 20 m classification in the sibling R20m folder, and a crop
// whose corner falls inside a mask pixel: band pixel (x, y) of the full
// image takes mask pixel (x / 2, y / 2).
TEST(CloudMaskConversion, HalfResolutionClassificationInTheSiblingFolderUnderACrop) {
  TestFolder folder;
  const cloudy::Scene scene = cloudy::WriteLevel2AScene(folder / "IMG_DATA");
  for (const Area crop : {Area{0, 0, 600, 480}, Area{101, 37, 551, 447}}) {
    Conversion run;
    run.settings.Values.CropLeft = crop.left;
    run.settings.Values.CropTop = crop.top;
    run.settings.Values.CropRight = crop.right;
    run.settings.Values.CropBottom = crop.bottom;
    ASSERT_TRUE(run.Run(scene.blue));
    SCOPED_TRACE(crop.left);
    ExpectCloudsLeftOut(run, scene, crop);
  }
}

// A Level-1C granule's MSK_CLASSI_B00.jp2 in QI_DATA beside IMG_DATA, six
// 10 m band pixels across each mask pixel.
TEST(CloudMaskConversion, Level1CClassificationMaskInQiData) {
  TestFolder folder;
  const std::string granule = folder / "GRANULE/L1C_T46RER_A032448_20210908T043714";
  const cloudy::Scene scene =
      cloudy::WriteScene(fixtures::MakeClassificationFlags(100, 80, 2), true, 6, granule + "/IMG_DATA",
                         "T46RER_20210908T042701", "", granule + "/QI_DATA/MSK_CLASSI_B00.jp2");
  Conversion run;
  ASSERT_TRUE(run.Run(scene.red));
  ExpectCloudsLeftOut(run, scene, scene.Whole());
  EXPECT_EQ(run.LinesFromLastLimits().back().substr(0, 31), "Clouds left out of the limits: ");
  EXPECT_NE(run.LinesFromLastLimits().back().find(" % of the picture (MSK_CLASSI_B00.jp2)"), std::string::npos);
}

// A product's classification is the one its metadata lists, read in the
// .SAFE folder and in place inside the (deflated) zip.
TEST(CloudMaskConversion, ProductFolderAndZip) {
  TestFolder folder;
  const std::string metadata =
      std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/products/" + kLevel2A + ".SAFE/MTD_MSIL2A.xml";
  const std::string safe = fixtures::WriteProduct(folder.path(), metadata, 8, 8, {});
  const cloudy::Scene scene =
      cloudy::WriteLevel2AScene(safe + "/GRANULE/L2A_T33XWJ_A026649_20220413T150756/IMG_DATA");
  ASSERT_EQ(safe + "/" + fixtures::ProductSceneClassificationFile(safe, "20m"), scene.maskFile);
  const std::string zip = fixtures::ZipFolder(safe, folder / (kLevel2A + ".zip"), fixtures::ZipCompression::Deflated);
  for (const std::string& product : {safe, zip}) {
    SCOPED_TRACE(product);
    Conversion run;
    ASSERT_TRUE(run.Run(product));
    ExpectCloudsLeftOut(run, scene, scene.Whole());
    EXPECT_NE(run.LinesFromLastLimits().back().find("(T33XWJ_20220413T150759_SCL_20m.jp2)"), std::string::npos);
  }
}

// The setting off, or no mask: the plain limits and no cloud line.
TEST(CloudMaskConversion, PlainLimitsWithTheSettingOffOrWithoutAMask) {
  TestFolder folder;
  const cloudy::Scene scene = cloudy::WriteLevel2AScene(folder / "IMG_DATA");
  Conversion off;
  off.settings.Values.LeaveCloudsOut = false;
  ASSERT_TRUE(off.Run(scene.red));
  ExpectPlainLimits(off, scene, scene.Whole());

  fs::remove(scene.maskFile);
  Conversion none;
  ASSERT_TRUE(none.Run(scene.red));
  ExpectPlainLimits(none, scene, scene.Whole());
  EXPECT_EQ(none.view.messages, std::vector<std::string>{});
}

// The finest classification found is used: 20 m before 60 m, 60 m when it
// is the only one.
TEST(CloudMaskConversion, TheFinestMaskFoundIsUsed) {
  TestFolder folder;
  const cloudy::Scene scene = cloudy::WriteLevel2AScene(folder / "IMG_DATA");
  // A 60 m classification that calls everything clear: used, it would give
  // the plain limits.
  fixtures::MaskImage clear{100, 80, {std::vector<std::uint8_t>(100 * 80, 4)}};
  const std::string scl60 = folder / ("IMG_DATA/R60m/" + kStem + "_SCL_60m.jp2");
  fs::create_directories(folder / "IMG_DATA/R60m");
  fixtures::WriteMaskJp2(scl60, clear);
  Conversion both;
  ASSERT_TRUE(both.Run(scene.red));
  ExpectCloudsLeftOut(both, scene, scene.Whole());

  fs::remove(scene.maskFile);
  Conversion coarse;
  ASSERT_TRUE(coarse.Run(scene.red));
  EXPECT_EQ(coarse.Picture(), PlainPicture(scene, scene.Whole()));
  EXPECT_EQ(coarse.LinesFromLastLimits().back(),
            "Clouds left out of the limits: 0 % of the picture (" + kStem + "_SCL_60m.jp2)");
}

// Too little clear ground: the plain limits, and a line that says why.
TEST(CloudMaskConversion, TooLittleClearGroundKeepsThePlainLimits) {
  const struct {
    int clearPerMille;   // of the mask's pixels, in a block along the top
    int noDataPerMille;  // outside the swath, along the bottom
    const char* why;
  } cases[] = {
      {8, 0, "fewer than 1 % of the picture is clear"},
      {300, 0, "too few clear samples"},  // 57,600 samples
      // 1.6 % of the classified pixels: no-data does not count against the clear ground.
      {8, 500, "too few clear samples"},
      {4, 500, "fewer than 1 % of the picture is clear"},  // 0.8 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clearPerMille) + " " + std::to_string(c.noDataPerMille));
    TestFolder folder;
    fixtures::MaskImage classes{240, 200, {std::vector<std::uint8_t>(240 * 200, 9)}};
    std::fill_n(classes.components[0].begin(), 240 * 200 * c.clearPerMille / 1000, 4);
    std::fill_n(classes.components[0].rbegin(), 240 * 200 * c.noDataPerMille / 1000, 0);
    const cloudy::Scene scene = cloudy::WriteScene(classes, false, 2, folder / "R10m", kStem, "_10m",
                                                   folder / ("R20m/" + kStem + "_SCL_20m.jp2"));
    Conversion run;
    ASSERT_TRUE(run.Run(scene.red));
    EXPECT_EQ(run.Picture(), PlainPicture(scene, scene.Whole()));
    // Too few samples says which limits came instead.
    const std::string instead = c.why == std::string("too few clear samples")
                                    ? "; the limits of all samples, without the mask, were used: " +
                                          PlainLimits(scene, scene.Whole())
                                    : "";
    const std::string line =
        std::string("Clouds not left out of the limits: ") + c.why + instead + " (" + kStem + "_SCL_20m.jp2)";
    EXPECT_EQ(run.LinesFromLastLimits(),
              (std::vector<std::string>{run.LinesFromLastLimits().front(), line}));
    EXPECT_TRUE(run.Logged(line));
  }
}

// A channel whose clear pixels are mostly no-data keeps its plain limits;
// the others leave the clouds out, and both are said.
TEST(CloudMaskConversion, AChannelWithTooFewClearSamplesKeepsItsPlainLimits) {
  TestFolder folder;
  cloudy::Scene scene = cloudy::WriteLevel2AScene(folder / "IMG_DATA");
  for (int y = 0; y < scene.bands.blue.height; ++y)
    for (int x = 0; x < scene.bands.blue.width; ++x)
      if (!scene.LeftOut(x, y) && x % 3 != 0) scene.bands.blue.samples[static_cast<size_t>(y) * 600 + x] = 0;
  fixtures::WriteJp2(scene.blue, scene.bands.blue);
  Conversion run;
  ASSERT_TRUE(run.Run(scene.red));
  const cloudy::Area whole = scene.Whole();
  const ExpectedStretch plainBlue(::Region(scene.bands.blue, 0, 0, 600, 480), 0.5f, 99.9f);
  const std::string limits = scene.LimitsLine(whole);
  EXPECT_EQ(run.LinesFromLastLimits(),
            (std::vector<std::string>{
                limits.substr(0, limits.find("   B: ")) + "   B: " + std::to_string(plainBlue.lower) + "-" +
                    std::to_string(plainBlue.upper),
                CloudsLine(scene, whole),
                "Clouds not left out of the limits of the blue channel: too few clear samples; the limits of all "
                "samples, without the mask, were used: B: " +
                    std::to_string(plainBlue.lower) + "-" + std::to_string(plainBlue.upper) + " (" + kStem +
                    "_SCL_20m.jp2)"}));
}

// A mask that does not fit the bands, or cannot be read, is not used: a
// warning says why, and the picture has the plain limits.
TEST(CloudMaskConversion, AMaskThatCannotBeUsedIsWarnedAbout) {
  TestFolder folder;
  const cloudy::Scene scene = cloudy::WriteLevel2AScene(folder / "IMG_DATA");
  const struct {
    std::function<void()> spoil;
    std::string warning;
  } cases[] = {
      {[&] { fixtures::WriteMaskJp2(scene.maskFile, fixtures::MakeSceneClasses(250, 240)); },
       "Cloud mask not used: the bands measure 600 x 480 pixels and " + kStem +
           "_SCL_20m.jp2 250 x 240: the bands are not the same whole multiple (1, 2, 3 or 6) of the mask on both "
           "axes"},
      // The reason in OpenJPEG's own words.
      {[&] { std::ofstream(scene.maskFile, std::ios::binary) << "no image"; },
       "Cloud mask not used: " + scene.maskFile + ": "},
      // Names that are there but no file, told without opening them (a named pipe would block).
      {[&] { fs::remove(scene.maskFile), fs::create_symlink(fs::path(scene.maskFile).filename(), scene.maskFile); },
       "Cloud mask not used: " + scene.maskFile + ": a link loop, no mask file to read"},
      {[&] { fs::remove(scene.maskFile), fs::create_symlink("nowhere.jp2", scene.maskFile); },
       "Cloud mask not used: " + scene.maskFile + ": a link to nothing, no mask file to read"},
      {[&] { fs::remove(scene.maskFile), mkfifo(scene.maskFile.c_str(), 0600); },
       "Cloud mask not used: " + scene.maskFile + ": a named pipe, no mask file to read"},
      {[&] { fs::remove(scene.maskFile), fs::create_directory(scene.maskFile); },
       "Cloud mask not used: " + scene.maskFile + ": a folder, no mask file to read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    c.spoil();
    Conversion run;
    ASSERT_TRUE(run.Run(scene.red));
    ASSERT_EQ(run.view.messages.size(), 1u);
    EXPECT_EQ(run.view.messages[0].substr(0, c.warning.size()), c.warning);
    EXPECT_TRUE(run.Logged(run.view.messages[0]));
    ExpectPlainLimits(run, scene, scene.Whole());
  }
}
