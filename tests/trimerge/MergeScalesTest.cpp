// The merge keeps the bands' values raw and says how they read as
// reflectance, where GDAL looks for it: the TIFF's GDAL_METADATA tag, the
// PNG's .aux.xml. Read back by GDAL itself.
#include "BandSetGenerator.h"
#include "GdalFixtures.h"
#include "ProductGenerator.h"
#include "RecordingMergeView.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using trimerge::TSaveFormat;

namespace {

const std::string kLevel2A = "S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126";
const std::string kLevel1C = "S2A_MSIL1C_20210908T042701_N0301_R133_T46RER_20210908T070248";

std::string MetadataOf(const std::string& product) {
  const std::string file = product == kLevel2A ? "MTD_MSIL2A.xml" : "MTD_MSIL1C.xml";
  return std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/products/" + product + ".SAFE/" + file;
}

std::string Samples() { return std::getenv("QUILLMARK_SAMPLES"); }

// A product around the 19UDP preview bands, renamed as its metadata lists them.
std::string PreviewProduct(const std::string& parent, const std::string& product) {
  return fixtures::WriteProductFromBands(parent, MetadataOf(product), Samples());
}

// The band written again in tiles of another size: no longer on the other
// bands' grid, so the set is merged band by band rather than streamed.
void Retile(const std::string& band) { fixtures::WriteJp2(band, fixtures::ReadJp2(band), {64, 3, 1}); }

bool Said(const RecordingMergeView& view, const std::string& text) {
  return std::find(view.stages.begin(), view.stages.end(), text) != view.stages.end();
}

bool SaysBandValues(const RecordingMergeView& view) {
  return std::any_of(view.stages.begin(), view.stages.end(),
                     [](const std::string& stage) { return stage.rfind("Band values", 0) == 0; });
}

}  // namespace

// Since 04.00 the values carry an offset of -1000, before none; either way
// the output tells GDAL 0.0001 and the offset, streamed or band by band,
// from the product or from one of its band files, and the run says which
// offset it used and where it found it.
TEST(TrimergeBandScales, OutputsTellGdalTheProductsScale) {
  TestFolder folder;
  const std::string l2a = PreviewProduct(folder / "l2a", kLevel2A);
  const std::string retiled = PreviewProduct(folder / "retiled", kLevel2A);
  Retile(fixtures::ProductBandFiles(retiled, {"B03"})[0]);
  const std::string l1c = PreviewProduct(folder / "l1c", kLevel1C);
  const struct {
    const char* what;
    std::string input;
    double offset;
    const char* said;
  } cases[] = {
      {"04.00, streamed", l2a, -0.1, "Band values: offset -1000 (MTD_MSIL2A.xml)"},
      {"04.00, band by band", retiled, -0.1, "Band values: offset -1000 (MTD_MSIL2A.xml)"},
      {"04.00, a band file of it", fixtures::ProductBandFiles(l2a, {"B02"})[0], -0.1,
       "Band values: offset -1000 (MTD_MSIL2A.xml)"},
      {"03.01", l1c, 0, "Band values: offset 0 (MTD_MSIL1C.xml)"},
  };
  for (const auto& c : cases)
    for (const TSaveFormat format : {TSaveFormat::TIFF, TSaveFormat::PNG}) {
      SCOPED_TRACE(std::string(c.what) + (format == TSaveFormat::PNG ? ", PNG" : ", TIFF"));
      RecordingMergeView view(format);
      ASSERT_EQ(Merge(c.input, view), kel::TJobResult::Written);
      EXPECT_TRUE(Said(view, c.said));
      const std::vector<std::string> outputs = trimerge::ExpectedOutputPaths(c.input, view.Options());
      ASSERT_EQ(outputs.size(), 1u);
      const auto scales = geotest::ReadBandScalesWithGdal(outputs[0]);
      ASSERT_EQ(scales.size(), 3u);
      for (const auto& scale : scales) {
        ASSERT_TRUE(scale);
        EXPECT_DOUBLE_EQ(scale->offset, c.offset);
        EXPECT_DOUBLE_EQ(scale->scale, 0.0001);
      }
      // A PNG is complete only with the .aux.xml that carries them.
      const auto complete = trimerge::ExpectedOutputPaths(c.input, view.Options(), true);
      EXPECT_EQ(complete.size(), format == TSaveFormat::PNG ? 2u : 1u);
    }
}

// Bands that are no product's: nothing said, nothing new written beside.
TEST(TrimergeBandScales, BareBandsGetNone) {
  TestFolder folder;
  for (const char* band : {"B02", "B03", "B04"}) {
    const std::string name = std::string("19UDP_20170729_preview_") + band + ".jp2";
    std::filesystem::copy_file(Samples() + "/" + name, folder / name);
  }
  for (const TSaveFormat format : {TSaveFormat::TIFF, TSaveFormat::PNG}) {
    RecordingMergeView view(format);
    ASSERT_EQ(Merge(folder / "19UDP_20170729_preview_B04.jp2", view), kel::TJobResult::Written);
    EXPECT_FALSE(SaysBandValues(view));
    const bool png = format == TSaveFormat::PNG;
    const std::string output = folder / (png ? "19UDP_20170729_preview_48.png" : "19UDP_20170729_preview_48.tif");
    EXPECT_FALSE(std::filesystem::exists(output + ".aux.xml"));
    for (const auto& scale : geotest::ReadBandScalesWithGdal(output)) EXPECT_FALSE(scale);
  }
}
