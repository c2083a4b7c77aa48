/*
 * Checks how the offset and quantification that turn stored pixel values into reflectance are
 * found for a band. There are three routes: parsing a product's metadata text, searching the
 * folders above a band file for that metadata, and reading an asset of a STAC item. Each route
 * ends in a band scale that is either known, with the source it was taken from, or unknown, and
 * one helper compares them. Real documents come from the folder named by an environment variable,
 * while damaged and unusual ones are built in the tests.
 */
#include "products/Reflectance.h"

#include "core/Paths.h"
#include "products/ProductMetadata.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>

namespace {

// Both names include the .SAFE ending, so they work unchanged as folder names among the test files
// and in the temporary folder.
const std::string kLevel2A = "S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE";
const std::string kLevel1C = "S2A_MSIL1C_20210908T042701_N0301_R133_T46RER_20210908T070248.SAFE";

// QUILLMARK_TEST_FILES must be set, because getenv returns null otherwise and a std::string cannot
// be built from that.
std::string TestFile(const std::string& relative) {
  return std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/" + relative;
}

std::string Level2AMetadata() { return ReadWholeFile(TestFile("products/" + kLevel2A + "/MTD_MSIL2A.xml")); }
std::string Level1CMetadata() { return ReadWholeFile(TestFile("products/" + kLevel1C + "/MTD_MSIL1C.xml")); }

// An empty file at `relative` below `folder`, its folders made.
std::string Touch(const std::string& folder, const std::string& relative, const std::string& content = "") {
  const std::filesystem::path path = std::filesystem::path(folder) / relative;
  // The stream below does not create missing folders, so without this the file would silently not
  // be written.
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // when its path is returned and can be resized or read at once.
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// An unknown scale is checked for nothing else, so the zeros and empty source that such cases pass
// are only fillers. Failures are reported at the lines in here, which is why the table tests set a
// trace first.
void ExpectScale(const kel::TBandScale& scale, bool known, double offset, double quantification,
                 const std::string& source) {
  EXPECT_EQ(scale.Known, known);
  if (!known) return;
  // The comparison is exact, so an offset worked out from fractions, such as -0.1 divided by
  // 0.0001, has to come out as -1000 without a rounding remainder.
  EXPECT_EQ(scale.Offset, offset);
  EXPECT_EQ(scale.Quantification, quantification);
  EXPECT_EQ(scale.Source, source);
}

}  // namespace

// Before 04.00 no offset list: the values are reflectance times 10000; since
// then every band's offset is -1000.
TEST(ProductRadiometry, ReadsRealMetadataBeforeAndSince0400) {
  const kel::TProductRadiometry l1c = kel::ParseProductRadiometry(Level1CMetadata());
  EXPECT_EQ(l1c.Quantification, 10000);
  EXPECT_TRUE(l1c.Offsets.empty());
  EXPECT_EQ(l1c.ProcessingBaseline, "03.01");

  const kel::TProductRadiometry l2a = kel::ParseProductRadiometry(Level2AMetadata());
  EXPECT_EQ(l2a.Quantification, 10000);
  EXPECT_EQ(l2a.Offsets.size(), 13u);
  // Offsets are keyed by the metadata's band id, which counts from zero: id 3 is B04.
  EXPECT_EQ(l2a.Offsets.at(3), -1000);
  EXPECT_EQ(l2a.ProcessingBaseline, "04.00");

  // The table refers to the two parsed results instead of copying them, so they must outlive it.
  // The lower-case b8a checks that the lookup ignores case.
  const struct {
    const kel::TProductRadiometry& radiometry;
    const char* band;
    double offset;
  } cases[] = {{l1c, "B04", 0}, {l1c, "B8A", 0}, {l2a, "B04", -1000}, {l2a, "b8a", -1000}, {l2a, "B12", -1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band);
    ExpectScale(kel::ScaleOfBand(c.radiometry, c.band, "MTD.xml"), true, c.offset, 10000, "MTD.xml");
  }
}

// Radiometric_Offset_List of Level-1C products since 04.00; a band the list
// leaves out has no known offset, and a document without a quantification
// value says nothing.
TEST(ProductRadiometry, OffsetListsAndWhatTheyLeaveOut) {
  // Band 3 is listed before band 2 and with a different value, so a lookup by position instead of
  // band_id would swap the offsets of B04 (id 3) and B03 (id 2).
  const std::string level1C =
      "<n1:Level-1C_User_Product xmlns:n1=\"x\"><General_Info><Product_Info><PROCESSING_BASELINE>05.11"
      "</PROCESSING_BASELINE></Product_Info><Product_Image_Characteristics><QUANTIFICATION_VALUE unit=\"none\">"
      "10000</QUANTIFICATION_VALUE><Radiometric_Offset_List><RADIO_ADD_OFFSET band_id=\"3\">-1000</RADIO_ADD_OFFSET>"
      "<RADIO_ADD_OFFSET band_id=\"2\">-999.5</RADIO_ADD_OFFSET></Radiometric_Offset_List>"
      "</Product_Image_Characteristics></General_Info></n1:Level-1C_User_Product>";
  const kel::TProductRadiometry radiometry = kel::ParseProductRadiometry(level1C);
  EXPECT_EQ(radiometry.ProcessingBaseline, "05.11");
  ExpectScale(kel::ScaleOfBand(radiometry, "B04", "MTD_MSIL1C.xml"), true, -1000, 10000, "MTD_MSIL1C.xml");
  ExpectScale(kel::ScaleOfBand(radiometry, "B03", "MTD_MSIL1C.xml"), true, -999.5, 10000, "MTD_MSIL1C.xml");
  // B02 has id 1, which the list does not mention. Once a list exists, a gap means unknown and not
  // 0; an offset of 0 is assumed only when there is no list at all.
  ExpectScale(kel::ScaleOfBand(radiometry, "B02", "MTD_MSIL1C.xml"), false, 0, 0, "");
  // TCI is no band and has no id, so no entry in the list can apply to it.
  ExpectScale(kel::ScaleOfBand(radiometry, "TCI", "MTD_MSIL1C.xml"), false, 0, 0, "");
  // A baseline without a quantification value gives nothing to divide by, so the scale stays
  // unknown even though the baseline is readable.
  ExpectScale(kel::ScaleOfBand(kel::ParseProductRadiometry("<a><PROCESSING_BASELINE>04.00</PROCESSING_BASELINE></a>"),
                               "B04", "x"),
              false, 0, 0, "");
}

// Nothing is taken from a document that is not one: a scale half read from
// a broken file would be worse than none.
TEST(ProductRadiometry, UnreadableDocumentsSayNothing) {
  const std::string whole = Level2AMetadata();
  std::string huge = whole;
  // The padding is an XML comment placed before the root element, so the document stays well
  // formed and its size is the only ground for refusing it.
  huge.insert(huge.find("<n1:"), "<!--" + std::string(kel::kMaxMetadataBytes, ' ') + "-->");
  // The cut document ends just before the closing tag of the offset list, so the offsets
  // themselves are already in the text and must still be dropped. Zero is refused because the
  // quantification is a divisor.
  const struct {
    const char* what;
    std::string document;
  } cases[] = {
      {"empty", ""},
      {"not XML", "QUANTIFICATION_VALUE 10000"},
      {"cut short", whole.substr(0, whole.find("</BOA_ADD_OFFSET_VALUES_LIST>"))},
      {"too large", huge},
      {"no number", "<a><QUANTIFICATION_VALUE>ten thousand</QUANTIFICATION_VALUE></a>"},
      {"zero", "<a><BOA_QUANTIFICATION_VALUE>0</BOA_QUANTIFICATION_VALUE></a>"},
  };
  for (const auto& c : cases) {
    const kel::TProductRadiometry radiometry = kel::ParseProductRadiometry(c.document);
    EXPECT_FALSE(radiometry.Quantification) << c.what;
    EXPECT_FALSE(kel::ScaleOfBand(radiometry, "B04", "x").Known) << c.what;
  }
}

// B8A takes id 8 and shifts what follows. Up to B08 the id is the number less one (B04 is 3, B08
// is 7), and from B09 on it equals the number (B12 is 12). One or two digits are accepted, so B004
// has no id, and neither do B00 and B13, which lie outside the range.
TEST(BandNames, BandIdsAsTheMetadataCountsThem) {
  const struct {
    const char* band;
    std::optional<int> id;
  } cases[] = {{"B1", 0},  {"B01", 0},  {"b04", 3},           {"B4", 3},           {"B08", 7},
               {"B8A", 8}, {"b8a", 8},  {"B09", 9},           {"B12", 12},         {"B00", std::nullopt},
               {"B13", std::nullopt},   {"B8B", std::nullopt}, {"TCI", std::nullopt}, {"", std::nullopt},
               {"B", std::nullopt},     {"B004", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(kel::BandIdOf(c.band), c.id) << c.band;
}

// The result is in upper case even for a lower-case name, and only the file name counts: a folder
// called B04 gives no band. Products such as TCI and SCL stand where a band would but yield an
// empty string.
TEST(BandNames, TheBandOfAFileName) {
  const struct {
    const char* path;
    const char* band;
  } cases[] = {
      {"/x/T33XWJ_20220413T150759_B04_10m.jp2", "B04"},
      {"T33XWJ_20220413T150759_B8A_20m.jp2", "B8A"},
      {"T33XWJ_20220413T150759_b8a_20m.jp2", "B8A"},
      {"T46RER_20210908T042701_B02.jp2", "B02"},
      {"19UDP_20170729_preview_B04.jp2", "B04"},
      {"B04.tif", "B04"},
      {"T13TDE_20240825T173909_B12_20m.tif", "B12"},
      {"S2A_OPER_MSI_L1C_TL_SGS__20160101T000000_A002_T33XWJ_B11.jp2", "B11"},
      {"T33XWJ_20220413T150759_TCI_10m.jp2", ""},
      {"T33XWJ_20220413T150759_SCL_20m.jp2", ""},
      {"/data/B04/picture.jp2", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kel::BandOfFileName(c.path), c.band) << c.path;
}

TEST(BandScale, DescribesTheOffsetAndWhereItCameFrom) {
  // The scale's fields are offset, quantification, known and source, in that order. The last case
  // keeps an offset of -1000 while known is false, to show that the flag decides and the number is
  // not printed.
  const struct {
    kel::TBandScale scale;
    const char* text;
  } cases[] = {
      {{-1000, 10000, true, "MTD_MSIL2A.xml"}, "offset -1000 (MTD_MSIL2A.xml)"},
      {{0, 10000, true, "processing baseline 03.01"}, "offset 0 (processing baseline 03.01)"},
      {{-999.5, 10000, true, "item raster:bands"}, "offset -999.5 (item raster:bands)"},
      {{-1000, 10000, false, ""}, "offset unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(kel::DescribeOffset(c.scale), c.text);
  const kel::TBandScale scale{-1000, 10000, true, ""};
  // The offset is added before dividing: (1500 - 1000) / 10000 = 0.05. The value is the inverse:
  // 0.05 * 10000 + 1000 = 1500.
  EXPECT_DOUBLE_EQ(scale.Reflectance(1500), 0.05);
  EXPECT_DOUBLE_EQ(scale.Value(0.05), 1500);
}

// The band files of an unpacked product find its metadata a few folders up,
// as ESA lays out each level; a band file elsewhere has none.
TEST(BandFileScale, TheMetadataOfTheProductAround) {
  TestFolder folder;
  // The extra folder puts this product one level below the temporary folder, so its location
  // cannot be taken for granted.
  const std::string l2a = folder / ("unpacked/" + kLevel2A);
  const std::string l1c = folder / kLevel1C;
  Touch(l2a, "MTD_MSIL2A.xml", Level2AMetadata());
  Touch(l1c, "MTD_MSIL1C.xml", Level1CMetadata());
  const std::string oldSafe = folder / "S2A_OPER_PRD_MSIL1C_PDMC_20160101T000000.SAFE";
  // Older products name their metadata differently, with MTD in the middle of a longer name, and
  // must be found as well.
  Touch(oldSafe, "S2A_OPER_MTD_SAFL1C_PDMC_20160101T000000.xml", Level1CMetadata());
  const std::string item = folder / "S2B_T33XWJ_20220413T150759_L2A";
  Touch(item, "product_metadata.xml", Level2AMetadata());
  // No metadata is ever written into this folder; it comes into being only when the table below
  // touches a band file in it.
  const std::string emptySafe = folder / "S2A_MSIL2A_EMPTY.SAFE";
  const std::string tooLarge = folder / "S2A_MSIL2A_LARGE.SAFE";
  std::filesystem::create_directories(tooLarge);
  // Growing the empty file to one byte over the limit avoids writing that much content. The search
  // still reports the file's path, but no scale is taken from it.
  std::filesystem::resize_file(Touch(tooLarge, "MTD_MSIL2A.xml"), kel::kMaxMetadataBytes + 1);

  // Touch creates the band files while the table is being filled, so they exist before the loop
  // starts. A file in R10m has its metadata four folders above its own (IMG_DATA, L2A_G, GRANULE,
  // the product), and "too/deep/down" adds three more, which puts it out of reach. The TCI file
  // does find the metadata, but its name holds no band to look up.
  const struct {
    std::string band;
    std::string metadata;
    bool known;
    double offset;
  } cases[] = {
      {Touch(l2a, "GRANULE/L2A_G/IMG_DATA/R10m/T33XWJ_20220413T150759_B04_10m.jp2"), l2a + "/MTD_MSIL2A.xml", true,
       -1000},
      {Touch(l2a, "GRANULE/L2A_G/IMG_DATA/R20m/T33XWJ_20220413T150759_B8A_20m.jp2"), l2a + "/MTD_MSIL2A.xml", true,
       -1000},
      {Touch(l1c, "GRANULE/L1C_G/IMG_DATA/T46RER_20210908T042701_B03.jp2"), l1c + "/MTD_MSIL1C.xml", true, 0},
      {Touch(oldSafe, "GRANULE/G/IMG_DATA/S2A_OPER_MSI_L1C_TL_G_B02.jp2"),
       oldSafe + "/S2A_OPER_MTD_SAFL1C_PDMC_20160101T000000.xml", true, 0},
      {Touch(l2a, "GRANULE/L2A_G/IMG_DATA/R10m/too/deep/down/T_B04.jp2"), "", false, 0},
      {Touch(l2a, "GRANULE/L2A_G/IMG_DATA/R10m/T33XWJ_20220413T150759_TCI_10m.jp2"), l2a + "/MTD_MSIL2A.xml", false,
       0},
      {Touch(emptySafe, "GRANULE/G/IMG_DATA/T_B04.jp2"), "", false, 0},
      {Touch(tooLarge, "GRANULE/G/IMG_DATA/T_B04.jp2"), tooLarge + "/MTD_MSIL2A.xml", false, 0},
      {Touch(folder.path(), "19UDP_20170729_preview_B04.jp2"), "", false, 0},
      {Touch(item, "B04.tif"), item + "/product_metadata.xml", true, -1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band);
    EXPECT_EQ(kel::ProductMetadataAbove(c.band), c.metadata);
    const kel::TBandScale scale = kel::ScaleOfBandFile(c.band);
    // The scale names its source by file name alone, while the search returns the full path.
    ExpectScale(scale, c.known, c.offset, 10000, kel::FileNameOf(c.metadata));
  }
}

namespace {

// The item at `index` of a file holding one item or a FeatureCollection.
std::string StacItem(const std::string& file, int index) {
  const std::string text = ReadWholeFile(TestFile("stac/" + file));
  const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  // A file with a single item is returned as its unchanged text and the index is ignored.
  if (!document.contains(QStringLiteral("features"))) return text;
  // An index past the end does not fail in Qt: it yields an undefined value and so an empty
  // object, which would show up as an unknown scale.
  const QJsonObject item = document.value(QStringLiteral("features")).toArray().at(index).toObject();
  return QJsonDocument(item).toJson().toStdString();
}

}  // namespace

// Every archive's way of saying it, real items as served.
TEST(StacItemScale, RealItems) {
  const std::string c1 = "earthsearch-sentinel-2-c1-l2a-S2B_T20EPT_20250731T131905_L2A.json";
  const std::string legacy = "earthsearch-sentinel-2-l2a-S2B_20EPT_20250731_0_L2A.json";
  const std::string l1c = "earthsearch-sentinel-2-l1c-S2B_20EPT_20250731_0_L1C.json";
  const std::string v0 = "earthsearch-v0-S2A_28QCH_20200714_0_L2A.json";
  const std::string pc = "planetary-computer-two-items.json";
  const std::string cdse =
      "copernicus-dataspace-S2C_MSIL2A_20250330T100051_N0511_R122_T33UWP_20250330T145914-trimmed.json";
  const std::string stactools = "stactools-S2B_MSIL2A_20220413T150759_T33XWJ.json";
  const std::string s1 = "not-sentinel-2-earthsearch-sentinel-1-grd-item.json";
  // The source tells which rule applied: the asset's own raster:bands, a flat raster:offset on the
  // asset, or the item's processing baseline.
  const std::string bands = "item raster:bands", flat = "item raster:offset", pb = "processing baseline 05.11";
  // Assets are looked up by key without regard to case. The scale belongs to the asset and not to
  // the item: "wvp" and "aot" have a quantification of 1000 and no offset beside reflectance bands
  // with 10000 and -1000. In the legacy item the baseline decides for "red", while "aot" still
  // goes by its raster:bands.
  const struct {
    const std::string& file;
    int item;
    const char* asset;
    bool known;
    double offset, quantification;
    std::string source;
  } cases[] = {
      {c1, 0, "red", true, -1000, 10000, bands},
      {c1, 0, "RED", true, -1000, 10000, bands},
      {c1, 0, "nir08", true, -1000, 10000, bands},
      {c1, 0, "wvp", true, 0, 1000, bands},
      {c1, 0, "visual", false, 0, 0, ""},
      {c1, 0, "scl", false, 0, 0, ""},
      {c1, 0, "B04", false, 0, 0, ""},
      {legacy, 0, "red", true, -1000, 10000, pb},
      {legacy, 0, "red-jp2", true, -1000, 10000, pb},
      {legacy, 0, "aot", true, 0, 1000, bands},
      {legacy, 0, "scl", false, 0, 0, ""},
      {l1c, 0, "red", true, -1000, 10000, bands},
      {l1c, 0, "cirrus", true, -1000, 10000, bands},
      {v0, 0, "B04", false, 0, 0, ""},
      {v0, 0, "SCL", false, 0, 0, ""},
      {pc, 0, "B04", true, -1000, 10000, pb},
      {pc, 0, "b8a", true, -1000, 10000, pb},
      {pc, 0, "SCL", false, 0, 0, ""},
      {pc, 0, "visual", false, 0, 0, ""},
      {pc, 1, "B02", true, -1000, 10000, pb},
      {cdse, 0, "B02_10m", true, -1000, 10000, flat},
      {cdse, 0, "b01_60M", true, -1000, 10000, flat},
      {cdse, 0, "B04_10m", false, 0, 0, ""},
      {cdse, 0, "product_metadata", false, 0, 0, ""},
      {stactools, 0, "red", true, -1000, 10000, bands},
      {stactools, 0, "blue_60m", true, -1000, 10000, bands},
      {stactools, 0, "scl", false, 0, 0, ""},
      {s1, 0, "hh", false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    // Names file, item and asset, since a failure inside the helper would not tell which row it
    // belongs to.
    SCOPED_TRACE(c.file + " #" + std::to_string(c.item) + " " + c.asset);
    ExpectScale(kel::ScaleOfItemAsset(StacItem(c.file, c.item), c.asset), c.known, c.offset, c.quantification,
                c.source);
  }
}

// Earth Search's legacy Level-2A items declare -0.1 and tell whether the
// offset was applied, neither to be trusted: the baseline decides, both ways.
TEST(StacItemScale, LegacyEarthSearchItemsGoByTheirBaseline) {
  std::string item = StacItem("earthsearch-sentinel-2-l2a-S2B_20EPT_20250731_0_L2A.json", 0);
  // The text has to match the serialised item exactly, including the space after the colon. The
  // assertion below stops the test if it does not, since replacing at npos would throw.
  const std::string declared = "\"s2:processing_baseline\": \"05.11\"";
  const std::size_t at = item.find(declared);
  ASSERT_NE(at, std::string::npos);
  item.replace(at, declared.size(), "\"s2:processing_baseline\": \"03.01\"");
  // Baseline 03.01 is older than 04.00, so the offset is 0 although the item still declares -0.1.
  ExpectScale(kel::ScaleOfItemAsset(item, "red"), true, 0, 10000, "processing baseline 03.01");
  // Without its baseline, what it declares is all there is.
  item.replace(item.find("\"s2:processing_baseline\""), 24, "\"s2:processing_elsewhere\"");
  // Renaming the key, 24 characters with its quotes, hides the baseline but keeps the JSON valid.
  // The declared figures then count: -0.1 divided by 0.0001 is -1000.
  ExpectScale(kel::ScaleOfItemAsset(item, "red"), true, -1000, 10000, "item raster:bands");
}

TEST(StacItemScale, BadItemsSayNothing) {
  // The items fail at successive steps: no JSON, no object, assets of the wrong type, then
  // unusable numbers. A zero scale cannot be divided by and a negative one is refused, and numbers
  // written as strings are not converted. A valid scale with a string as offset is unknown too,
  // and is not treated as if the offset were absent.
  const char* cases[] = {
      "",
      "{",
      "[]",
      "{\"assets\": []}",
      "{\"assets\": {\"red\": 3}}",
      "{\"assets\": {\"red\": {\"raster:bands\": [{\"scale\": 0, \"offset\": -0.1}]}}}",
      "{\"assets\": {\"red\": {\"raster:bands\": [{\"scale\": -0.0001}]}}}",
      "{\"assets\": {\"red\": {\"raster:bands\": [{\"scale\": \"0.0001\", \"offset\": \"-0.1\"}]}}}",
      "{\"assets\": {\"red\": {\"raster:bands\": [{\"scale\": 0.0001, \"offset\": \"-0.1\"}]}}}",
      "{\"assets\": {\"red\": {\"raster:bands\": [{\"offset\": -0.1}]}}, \"properties\": 5}",
  };
  for (const char* item : cases) EXPECT_FALSE(kel::ScaleOfItemAsset(item, "red").Known) << item;
  // A declared scale alone means no offset.
  ExpectScale(kel::ScaleOfItemAsset("{\"assets\": {\"red\": {\"raster:bands\": [{\"scale\": 0.0001}]}}}", "red"),
              true, 0, 10000, "item raster:bands");
}
