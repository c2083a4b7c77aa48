/*
 * Checks how product metadata XML is turned into lists of band and mask files, given as paths
 * relative to the product folder. Real metadata documents show the paths of actual products, and
 * small documents assembled from strings cover older layouts and hostile or damaged input. The
 * product parser reports failure through a refusal text, which the tests look at before touching
 * the granules. The granule mask parser has no such text and answers with an empty list.
 */
#include "products/ProductMetadata.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// QUILLMARK_TEST_FILES must be set before the tests run, since a std::string cannot be built from
// the null pointer getenv gives otherwise. `file` may include folders below the product.
std::string RealMetadata(const std::string& safe, const std::string& file) {
  return ReadWholeFile(std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/products/" + safe + "/" + file);
}

// Both arguments go in unescaped, so `images` can hold elements and `id` must not contain a quote.
std::string Granule(const std::string& id, const std::string& images) {
  return "<Granule granuleIdentifier=\"" + id + "\">" + images + "</Granule>";
}

// The root is a Level-1C one even when a test puts Level-2A granules below it. The n1 prefix is
// bound to a dummy namespace to keep the document well formed.
std::string Document(const std::string& granules) {
  return "<?xml version=\"1.0\"?><n1:Level-1C_User_Product xmlns:n1=\"x\"><Product_Organisation>" + granules +
         "</Product_Organisation></n1:Level-1C_User_Product>";
}

}  // namespace

// The real metadata of both levels: every band file of the one granule, as a
// path below the .SAFE folder with the extension the files have.
TEST(ProductMetadata, ListsTheBandFilesOfRealProducts) {
  const kel::TProductMetadata l1c = kel::ParseProductMetadata(
      RealMetadata("S2A_MSIL1C_20210908T042701_N0301_R133_T46RER_20210908T070248.SAFE", "MTD_MSIL1C.xml"));
  ASSERT_EQ(l1c.Refusal, "");
  ASSERT_EQ(l1c.Granules.size(), 1u);
  EXPECT_EQ(l1c.Granules[0].ImageFiles.size(), 14u);
  // Relies on the order of the list: B02 is the second entry.
  EXPECT_EQ(l1c.Granules[0].ImageFiles[1],
            "GRANULE/L1C_T46RER_A032448_20210908T043714/IMG_DATA/T46RER_20210908T042701_B02.jp2");

  const kel::TProductMetadata l2a = kel::ParseProductMetadata(
      RealMetadata("S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE", "MTD_MSIL2A.xml"));
  ASSERT_EQ(l2a.Refusal, "");
  ASSERT_EQ(l2a.Granules.size(), 1u);
  // Looked up by search, so the position in the list does not matter here.
  const auto& files = l2a.Granules[0].ImageFiles;
  EXPECT_NE(std::find(files.begin(), files.end(),
                      "GRANULE/L2A_T33XWJ_A026649_20220413T150756/IMG_DATA/R10m/T33XWJ_20220413T150759_B04_10m.jp2"),
            files.end());
}

// Older products list granules with IMAGE_ID names inside each granule's
// IMG_DATA folder (Level-2A: inside its resolution's folder).
TEST(ProductMetadata, OlderProductsNameFilesByGranule) {
  const kel::TProductMetadata metadata = kel::ParseProductMetadata(
      Document(Granule("G1", "<IMAGE_ID>S2A_OPER_MSI_L1C_TL_G1_B02</IMAGE_ID>") +
               Granule("G2", "<IMAGE_ID_2A>S2A_USER_MSI_L2A_TL_G2_B02_10m</IMAGE_ID_2A>")));
  ASSERT_EQ(metadata.Refusal, "");
  ASSERT_EQ(metadata.Granules.size(), 2u);
  // The granule's identifier becomes the folder and .jp2 is added to the name. For G2 the ending
  // _10m also gives the folder R10m.
  EXPECT_EQ(metadata.Granules[0].ImageFiles.at(0), "GRANULE/G1/IMG_DATA/S2A_OPER_MSI_L1C_TL_G1_B02.jp2");
  EXPECT_EQ(metadata.Granules[1].ImageFiles.at(0), "GRANULE/G2/IMG_DATA/R10m/S2A_USER_MSI_L2A_TL_G2_B02_10m.jp2");
}

// Metadata is outside input: a name that could reach outside the product,
// or a document that is no product metadata, refuses the whole product.
TEST(ProductMetadata, RefusesWhatIsNotAProductOrLeavesIt) {
  // The granule named ".." has a harmless image name, so identifiers need checking too. The cut at
  // 120 characters falls inside the opening IMAGE_FILE tag. The last text is one byte over the
  // limit and is not XML either, so its expected refusal shows that size is judged before parsing.
  const struct {
    const char* what;
    std::string document;
    const char* refusalStart;
  } cases[] = {
      {"parent folder", Document(Granule("G", "<IMAGE_FILE>GRANULE/../../etc/passwd</IMAGE_FILE>")),
       "the metadata names a file outside the product"},
      {"absolute", Document(Granule("G", "<IMAGE_FILE>/etc/T_B02</IMAGE_FILE>")),
       "the metadata names a file outside the product"},
      {"backslash", Document(Granule("G", "<IMAGE_FILE>..\\T_B02</IMAGE_FILE>")),
       "the metadata names a file outside the product"},
      {"granule climbing out", Document(Granule("..", "<IMAGE_ID>T_B02</IMAGE_ID>")),
       "the metadata names a file outside the product"},
      {"not XML", "PK\x03\x04 this is a zip", "the metadata is not readable XML"},
      {"cut short", Document(Granule("G", "<IMAGE_FILE>GRANULE/G/T_B02</IMAGE_FILE>")).substr(0, 120),
       "the metadata is not readable XML"},
      {"no granule", Document(""), "the metadata lists no granule with band files"},
      {"too large", std::string(kel::kMaxMetadataBytes + 1, ' '), "the metadata file is too large"},
  };
  for (const auto& c : cases) {
    const kel::TProductMetadata metadata = kel::ParseProductMetadata(c.document);
    // rfind from position 0 tests for a prefix, so a refusal may go on with details. An accepted
    // document has an empty refusal and fails here.
    EXPECT_EQ(metadata.Refusal.rfind(c.refusalStart, 0), 0u) << c.what << ": " << metadata.Refusal;
  }
}

TEST(ProductMetadata, KnowsTheMetadataFilesByName) {
  // Letter case does not matter, and the long names of older products count as well.
  for (const char* name : {"MTD_MSIL1C.xml", "MTD_MSIL2A.xml", "mtd_msil2a.XML",
                           "S2A_OPER_MTD_SAFL1C_PDMC_20160101T000000_R051_V20151231T000000.xml"})
    EXPECT_TRUE(kel::IsProductMetadataName(name)) << name;
  // Being XML is not enough, as MTD_TL.xml shows, and nothing may follow the extension.
  for (const char* name : {"MTD_TL.xml", "manifest.safe", "MTD_MSIL2A.xml.bak", "T_B02.jp2"})
    EXPECT_FALSE(kel::IsProductMetadataName(name)) << name;
}

// The real granule metadata of the Level-2A product names one classification
// mask; other mask types, damaged documents and names leading out are not
// taken.
TEST(ProductMetadata, GranuleMaskFiles) {
  const std::string real = RealMetadata("S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE",
                                        "GRANULE/L2A_T33XWJ_A026649_20220413T150756/MTD_TL.xml");
  // The mask's path carries the extension .tif, so callers cannot count on .jp2 as with band
  // files.
  EXPECT_EQ(kel::ParseGranuleMaskFiles(real, "MSK_CLASSI"),
            std::vector<std::string>{"GRANULE/L2A_T33XWJ_A026649_20220413T150756/QI_DATA/MSK_CLASSI_B00.tif"});
  EXPECT_EQ(kel::ParseGranuleMaskFiles(real, "MSK_CLDPRB").size(), 2u);
  EXPECT_TRUE(kel::ParseGranuleMaskFiles(real, "MSK_CLOUDS").empty());
  // A damaged document yields nothing at all, not the masks listed before the cut.
  EXPECT_TRUE(kel::ParseGranuleMaskFiles(real.substr(0, real.size() / 2), "MSK_CLASSI").empty()) << "cut short";
  // The type matches, so the absolute path is what keeps this name out.
  EXPECT_TRUE(kel::ParseGranuleMaskFiles("<a><MASK_FILENAME type=\"MSK_CLASSI\">/etc/x.jp2</MASK_FILENAME></a>",
                                         "MSK_CLASSI")
                  .empty());
}
