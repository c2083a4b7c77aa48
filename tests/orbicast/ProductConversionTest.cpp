// Level-2A band sets and whole products through both programs: the same
// pictures and 48-bit files as the band files they hold, under names that
// keep resolutions and colourings apart; refusals write nothing.
#include "ConversionFixtures.h"
#include "settings/EventLog.h"
#include "ImageReadBack.h"
#include "merge/Merge.h"
#include "ProductGenerator.h"
#include "RecordingMergeView.h"
#include "TestFolder.h"
#include "core/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using trimerge::TSaveFormat;

namespace {

// The product's name without its .SAFE ending. It leads to the sample metadata on disk and names
// the top folder inside the zips built by hand below.
const std::string kLevel2A = "S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126";
// The tile and sensing time that the product's band file names begin with. Output names start with
// it too, as in T33XWJ_20220413T150759_10m-processed.jpg.
const std::string kLevel2ATile = "T33XWJ_20220413T150759";

// One run of the picture program with a view, settings and log of its own, so nothing carries over
// from one input to the next. The order of the members matters: processor is built from view,
// settings and log, so they must be declared before it. The log gets its own folder, which keeps
// its files out of the folder listings that tests compare.
struct Conversion {
  Conversion() { log.Setup(logFolder.path(), false); }
  bool Run(const std::string& path) { return processor.ProcessFile(path); }
  TestFolder logFolder;
  RecordingOrbicastView view;
  orbicast::TPlainConversionSettings settings;
  orbicast::TEventLog log{QLocale(QLocale::English, QLocale::UnitedStates)};
  TestProcessor processor{view, settings, log};
};

// QUILLMARK_TEST_FILES must be set before the tests run: getenv gives null for an unset variable,
// and a std::string cannot be built from null.
std::string Level2AMetadata() {
  return std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/products/" + kLevel2A + ".SAFE/MTD_MSIL2A.xml";
}

// The sample's bands under Level-1C names in one folder, Level-2A 60 m names
// in another.
void WriteSampleTwins(const TestFolder& folder) {
  // QUILLMARK_SAMPLES must be set, for the same reason as in Level2AMetadata.
  const std::string samples = std::getenv("QUILLMARK_SAMPLES");
  fs::create_directories(folder / "l1c");
  fs::create_directories(folder / "l2a");
  // Each sample is copied byte for byte to both folders, so the twins differ in nothing but their
  // names, and a difference in the output comes from how a name was read.
  for (const char* band : {"B02", "B03", "B04"}) {
    const std::string sample = samples + "/19UDP_20170729_preview_" + band + ".jp2";
    fs::copy_file(sample, folder / ("l1c/T29UNU_20221005T115411_" + std::string(band) + ".jp2"));
    fs::copy_file(sample, folder / ("l2a/T29UNU_20221005T115411_" + std::string(band) + "_60m.jp2"));
  }
}

// Copies the pixel buffer into a plain vector that EXPECT_EQ can compare. Width and height are not
// part of it, so a test that cares about the shape checks them separately.
std::vector<std::uint8_t> Bytes(const orbicast::TPicture& picture) { return {picture.Bytes.begin(), picture.Bytes.end()}; }

}  // namespace

// Given as any of its bands, a Level-2A set converts as its Level-1C twin,
// under the name of its resolution; Trimerge writes the same samples.
TEST(Level2A, SetsConvertAsTheirLevel1CTwins) {
  TestFolder folder;
  WriteSampleTwins(folder);
  // The reference run lives outside the loop because its bitmap is compared with that of each
  // Level-2A run.
  Conversion twin;
  ASSERT_TRUE(twin.Run(folder / "l1c/T29UNU_20221005T115411_B02.jp2"));
  for (const char* band : {"B02", "B03", "B04"}) {
    Conversion run;
    ASSERT_TRUE(run.Run(folder / ("l2a/T29UNU_20221005T115411_" + std::string(band) + "_60m.jp2"))) << band;
    // The name carries no band, so all three runs write to this same path.
    EXPECT_EQ(run.processor.OutputName(), folder / "l2a/T29UNU_20221005T115411_60m-processed.jpg");
    EXPECT_EQ(Bytes(run.processor.Bitmap()), Bytes(twin.processor.Bitmap())) << band;
  }
  // The Level-2A file is the one left by the last run, given B04. Whole files are compared here,
  // so the encoding has to match as well as the pixels.
  EXPECT_EQ(ReadWholeFile(folder / "l2a/T29UNU_20221005T115411_60m-processed.jpg"),
            ReadWholeFile(folder / "l1c/T29UNU_20221005T115411-processed.jpg"));

  // The two sets are started from different bands, B04 and B03, so equal samples also show that
  // the band given does not decide the result.
  for (const auto format : {TSaveFormat::PNG, TSaveFormat::TIFF}) {
    RecordingMergeView l1c(format), l2a(format);
    ASSERT_EQ(Merge(folder / "l1c/T29UNU_20221005T115411_B04.jp2", l1c), kel::TJobResult::Written);
    ASSERT_EQ(Merge(folder / "l2a/T29UNU_20221005T115411_B03_60m.jp2", l2a), kel::TJobResult::Written);
  }
  // Only the decoded samples are compared here, not the whole files as for the JPEG above.
  EXPECT_EQ(readback::ReadPng(folder / "l2a/T29UNU_20221005T115411_60m_48.png").samples,
            readback::ReadPng(folder / "l1c/T29UNU_20221005T115411_48.png").samples);
  EXPECT_EQ(readback::ReadTiff(folder / "l2a/T29UNU_20221005T115411_60m_48.tif").samples,
            readback::ReadTiff(folder / "l1c/T29UNU_20221005T115411_48.tif").samples);
}

// Crop regions are 10 m pixels: at 20 m they cover half as many pixels.
TEST(Level2A, CoarserSetsCoverTheCropsGround) {
  TestFolder folder;
  const std::string tile = "T29UNU_20221005T115411";
  for (const char* band : {"B02", "B03", "B04"}) {
    // The same image goes out under the 20 m name and the plain name. At 150 x 130 it holds the
    // halved crop, which ends at 121 x 110, but not the unscaled one, which ends at 241 x 220.
    const auto image = fixtures::MakeBand(150, 130, fixtures::BandNumberOf(band));
    fixtures::WriteJp2(folder / (tile + "_" + band + "_20m.jp2"), image);
    fixtures::WriteJp2(folder / (tile + "_" + band + ".jp2"), image);
  }
  Conversion coarse, twin;
  // In 10 m pixels this is columns 40 to 241 and rows 20 to 220. Halved for 20 m it becomes 20 to
  // 120.5 and 10 to 110, and the half pixel is rounded outwards so that the ground at the edge
  // stays covered.
  coarse.settings.Values.CropLeft = 40, coarse.settings.Values.CropTop = 20;
  coarse.settings.Values.CropRight = 241, coarse.settings.Values.CropBottom = 220;
  twin.settings.Values.CropLeft = 20, twin.settings.Values.CropTop = 10;
  twin.settings.Values.CropRight = 121, twin.settings.Values.CropBottom = 110;  // 241 / 2 rounded up
  ASSERT_TRUE(coarse.Run(folder / (tile + "_B04_20m.jp2")));
  ASSERT_TRUE(twin.Run(folder / (tile + "_B04.jp2")));
  // Right and bottom are exclusive: 121 - 20 = 101 columns and 110 - 10 = 100 rows.
  EXPECT_EQ(coarse.processor.Bitmap().Width, 101);
  EXPECT_EQ(coarse.processor.Bitmap().Height, 100);
  EXPECT_EQ(Bytes(coarse.processor.Bitmap()), Bytes(twin.processor.Bitmap()));
  // The factor 6 is that of 60 m pixels: a full tile of 10980 becomes 10980 / 6 = 1830 a side.
  EXPECT_EQ(orbicast::CropInPixelsOf({0, 0, 10980, 10980}, 6), (orbicast::TCropRegion{0, 0, 1830, 1830}));
}

// No band stands in for B08 at 20 m or 60 m.
TEST(Level2A, NoB08BelowTenMetres) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 40, 40, {"B03", "B04", "B8A_20m", "B08_60m"}, "T29UNU_20221005T115411");
  for (const char* given : {"T29UNU_20221005T115411_B8A_20m.jp2", "T29UNU_20221005T115411_B08_60m.jp2"}) {
    // Listed anew for each given file and compared after both programs have run, so an output or a
    // leftover partial file from either one shows up.
    const auto before = folder.Names();
    Conversion run;
    EXPECT_FALSE(run.Run(folder / given));
    EXPECT_EQ(run.view.labelInfo, "No B08 band at 20 m or 60 m: use the 10 m B08 file") << given;
    RecordingMergeView merge(TSaveFormat::PNG);
    EXPECT_EQ(Merge(folder / given, merge), kel::TJobResult::Failed);
    EXPECT_EQ(merge.Messages(), std::vector<std::string>{"No B08 band at 20 m or 60 m: use the 10 m B08 file"});
    EXPECT_EQ(folder.Names(), before);
  }
}

// The folder, its metadata file and its zip (stored or deflated) give the
// same files as the product's own 10 m band files, beside the product.
TEST(Products, GiveTheSameFilesAsTheirBandFiles) {
  TestFolder folder, reference;
  const std::string safe = fixtures::WriteProduct(folder.path(), Level2AMetadata(), 180, 150);
  const std::vector<std::string> bands = fixtures::ProductBandFiles(safe);
  fixtures::ZipFolder(safe, folder / "stored.zip", fixtures::ZipCompression::Stored);
  fixtures::ZipFolder(safe, folder / "deflated.zip", fixtures::ZipCompression::Deflated);
  // Only the file name is kept, so the bands lie flat in one folder, outside any product
  // structure.
  for (const std::string& band : bands) fs::copy_file(band, reference / kel::FileNameOf(band));
  // The loose copies read their scale from the metadata beside them, as an
  // item folder's bands do: the 48-bit files then carry the same tags.
  fs::copy_file(Level2AMetadata(), reference / "product_metadata.xml");

  // Runs both programs on one input and returns the contents of the JPEG, PNG and TIFF, in that
  // order. The caller says in which folder they are expected, since a product's files appear
  // beside it and a loose set's beside its bands.
  auto produce = [](const std::string& input, const std::string& outputs, bool falseColour) {
    Conversion run;
    // Each program has its own switch for the colouring, and both must be set alike. For a product
    // it is all that tells the two colourings apart, as the input path is the same.
    run.settings.Values.ProductFalseColour = falseColour;
    EXPECT_TRUE(run.Run(input)) << input;
    for (const auto format : {TSaveFormat::PNG, TSaveFormat::TIFF}) {
      RecordingMergeView merge(format);
      merge.falseColour = falseColour;
      EXPECT_EQ(Merge(input, merge), kel::TJobResult::Written) << input;
    }
    std::vector<std::string> contents;
    const std::string stem = outputs + "/" + kLevel2ATile + (falseColour ? "_10m_NIR" : "_10m");
    for (const std::string ending : {"-processed.jpg", "_48.png", "_48.tif"}) {
      contents.push_back(ReadWholeFile(stem + ending));
      // Removed once read, so that the next input, which writes to the same names, cannot pass on
      // files left by this one.
      fs::remove(stem + ending);
    }
    return contents;
  };
  for (const bool falseColour : {false, true}) {
    // A loose set is started from one of its bands: B08 for the false-colour pass, B02 for the
    // other.
    const auto expected = produce(reference / (kLevel2ATile + (falseColour ? "_B08_10m.jp2" : "_B02_10m.jp2")),
                                  reference.path(), falseColour);
    // Guards the comparisons below: an empty reference would equal an equally empty result.
    ASSERT_FALSE(expected[0].empty());
    for (const std::string& input : {safe, safe + "/MTD_MSIL2A.xml", folder / "stored.zip", folder / "deflated.zip"})
      EXPECT_EQ(produce(input, folder.path(), falseColour), expected) << input << (falseColour ? " false colour" : "");
  }
}

// Older products hold several granules: a picture and a 48-bit file each.
TEST(Products, EveryGranuleGivesItsOwnFiles) {
  TestFolder folder;
  const std::string safe = folder / "S2A_OPER_PRD_MSIL1C_PDMC_20160101T000000_R051_V20151231T000000.SAFE";
  std::string granules;
  for (const std::string tile : {"T30VVH", "T30VVJ"}) {
    // The granule's folder and identifier end in _N02.01, while its band files, and the outputs
    // checked below, use the name without that ending.
    const std::string id = "S2A_OPER_MSI_L1C_TL_SGS__20151231T000000_A002636_" + tile + "_N02.01";
    const std::string name = "S2A_OPER_MSI_L1C_TL_SGS__20151231T000000_A002636_" + tile;
    fs::create_directories(safe + "/GRANULE/" + id + "/IMG_DATA");
    fixtures::WriteBandSet(safe + "/GRANULE/" + id + "/IMG_DATA", 40, 30, {"B02", "B03", "B04"}, name);
    granules += "<Granules granuleIdentifier=\"" + id + "\" imageFormat=\"JPEG2000\">";
    for (const char* band : {"B02", "B03", "B04"}) granules += "<IMAGE_ID>" + name + "_" + band + "</IMAGE_ID>";
    granules += "</Granules>";
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before either program reads it.
  std::ofstream(safe + "/S2A_OPER_MTD_SAFL1C_PDMC_20160101T000000_R051_V20151231T000000.xml")
      << "<?xml version=\"1.0\"?><n1:Level-1C_User_Product xmlns:n1=\"x\"><Product_Organisation>" << granules
      << "</Product_Organisation></n1:Level-1C_User_Product>";
  // One program is given the metadata file and the other the folder; either way a single call has
  // to deal with both granules.
  Conversion run;
  EXPECT_TRUE(run.Run(safe + "/S2A_OPER_MTD_SAFL1C_PDMC_20160101T000000_R051_V20151231T000000.xml"));
  RecordingMergeView merge(TSaveFormat::PNG);
  EXPECT_EQ(Merge(safe, merge), kel::TJobResult::Written);
  for (const std::string tile : {"T30VVH", "T30VVJ"}) {
    // The outputs are expected beside the .SAFE folder, not inside the granules.
    const std::string stem = folder / ("S2A_OPER_MSI_L1C_TL_SGS__20151231T000000_A002636_" + tile);
    EXPECT_TRUE(kel::FileExists(stem + "-processed.jpg")) << tile;
    EXPECT_TRUE(kel::FileExists(stem + "_48.png")) << tile;
  }
}

// Each refused with its reason shown; nothing written anywhere.
TEST(Products, BadProductsAreRefusedAndWriteNothing) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(folder / "src", Level2AMetadata(), 60, 50);
  const std::string zip = fixtures::ZipFolder(safe, folder / "good.zip", fixtures::ZipCompression::Stored);
  const std::string bytes = ReadWholeFile(zip);
  // A zip keeps its directory at the end of the file, so cutting the last 200 bytes takes away the
  // record a reader starts from.
  std::ofstream(folder / "damaged.zip", std::ios::binary) << bytes.substr(0, bytes.size() - 200);
  std::string flipped = bytes;
  // XOR with a nonzero value is sure to change each of the 64 bytes, while the file keeps its
  // length and the directory at its end.
  for (std::size_t i = 0; i < 64; ++i) flipped[bytes.size() / 2 + i] ^= 0x5a;  // inside a band's data
  std::ofstream(folder / "corrupt.zip", std::ios::binary) << flipped;
  std::ofstream(folder / "other.zip", std::ios::binary) << "PK\x05\x06" << std::string(18, '\0');  // empty zip
  const std::string metadataText = ReadWholeFile(Level2AMetadata());
  // Joined to an unpacking folder, the second entry's name would lead to that folder's parent; in
  // the next zip the name is an absolute path.
  fixtures::ZipEntries(folder / "climbing.zip", {{kLevel2A + ".SAFE/MTD_MSIL2A.xml", metadataText},
                                                 {"../" + kLevel2ATile + "_B04_10m.jp2", "x"}});
  fixtures::ZipEntries(folder / "absolute.zip", {{kLevel2A + ".SAFE/MTD_MSIL2A.xml", metadataText},
                                                 {"/tmp/" + kLevel2ATile + "_B04_10m.jp2", "x"}});
  // This has to come after the zipping above, because the damaged and corrupt zips are made from
  // the complete product.
  fs::remove(fixtures::ProductBandFiles(safe)[1]);  // the product without its B03
  fs::remove(zip);
  // Lists the whole tree, since outputs would land in src for the product folder and one level up
  // for the zips. Directory iteration has no set order, so the names are sorted to make two
  // listings comparable.
  const auto before = [&] {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder.path())) names.push_back(item.path());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Taken once all inputs are in place and good.zip is gone; a file added to the folder after this
  // point would fail the last check.
  const auto names = before();
  for (const std::string& input : {folder / "damaged.zip", folder / "corrupt.zip", folder / "other.zip",
                                   folder / "climbing.zip", folder / "absolute.zip", safe}) {
    Conversion run;
    EXPECT_FALSE(run.Run(input)) << input;
    // The reason may arrive in either of two places: this holds when one was recorded in reasons
    // or when the label no longer reads "untouched".
    EXPECT_FALSE(run.view.reasons.empty() && run.view.labelInfo == "untouched") << input;
    RecordingMergeView merge(TSaveFormat::TIFF);
    EXPECT_EQ(Merge(input, merge), kel::TJobResult::Failed) << input;
    EXPECT_FALSE(merge.Messages().empty()) << input;
  }
  EXPECT_EQ(before(), names);
}
