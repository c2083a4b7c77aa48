#include "products/Products.h"

#include "ProductGenerator.h"
#include "core/Paths.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

const std::string kLevel2A = "S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126";
const std::string kLevel1C = "S2A_MSIL1C_20210908T042701_N0301_R133_T46RER_20210908T070248";

std::string MetadataOf(const std::string& product) {
  const std::string file = product == kLevel2A ? "MTD_MSIL2A.xml" : "MTD_MSIL1C.xml";
  return std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/products/" + product + ".SAFE/" + file;
}

kel::TProduct Read(const std::string& path, kel::TProductColouring colouring = kel::TProductColouring::TrueColour) {
  return kel::ReadProduct(path, colouring);
}

}  // namespace

// The folder, its metadata file and its zip are one product: the same band
// files (the zip's named inside it), the outputs beside the .SAFE folder or
// the zip.
TEST(Products, FolderMetadataAndZipGiveTheSameSet) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(folder.path(), MetadataOf(kLevel2A), 16, 16);
  const std::string zip = fixtures::ZipFolder(safe, folder / (kLevel2A + ".zip"), fixtures::ZipCompression::Stored);
  const std::vector<std::string> bands = fixtures::ProductBandFiles(safe);  // B02, B03, B04, B08

  for (const std::string& given : {safe, safe + "/", safe + "/MTD_MSIL2A.xml"}) {
    const kel::TProduct product = Read(given);
    ASSERT_EQ(product.Refusal, "") << given;
    ASSERT_EQ(product.Sets.size(), 1u);
    EXPECT_EQ(product.Sets[0].Red, bands[2]);
    EXPECT_EQ(product.Sets[0].Green, bands[1]);
    EXPECT_EQ(product.Sets[0].Blue, bands[0]);
    EXPECT_EQ(product.OutputFolder, folder.path() + "/");
    EXPECT_EQ(kel::OutputNameOf(product.Sets[0], "-processed.jpg"),
              kel::FolderOf(bands[2]) + "T33XWJ_20220413T150759_10m-processed.jpg");
  }
  const kel::TProduct zipped = Read(zip);
  ASSERT_EQ(zipped.Refusal, "");
  ASSERT_EQ(zipped.Sets.size(), 1u);
  const std::string inside = bands[2].substr(folder.path().size() + 1);
  EXPECT_EQ(zipped.Sets[0].Red, zip + "/" + inside);
  EXPECT_EQ(zipped.OutputFolder, folder.path() + "/");
  EXPECT_EQ(zipped.Source, zip);
}

TEST(Products, FalseColourTakesTheNearInfraredSet) {
  TestFolder folder;
  for (const std::string& name : {kLevel2A, kLevel1C}) {
    const std::string safe = fixtures::WriteProduct(folder.path(), MetadataOf(name), 16, 16);
    const std::vector<std::string> bands = fixtures::ProductBandFiles(safe);
    const kel::TProduct product = Read(safe, kel::TProductColouring::FalseColour);
    ASSERT_EQ(product.Refusal, "") << name;
    ASSERT_EQ(product.Sets.size(), 1u);
    EXPECT_EQ(product.Sets[0].Red, bands[3]);
    EXPECT_EQ(product.Sets[0].Green, bands[2]);
    EXPECT_EQ(product.Sets[0].Blue, bands[1]);
  }
  // Level-1C products keep their Level-1C output names.
  const kel::TProduct l1c = Read(folder / (kLevel1C + ".SAFE"));
  EXPECT_EQ(kel::FileNameOf(kel::OutputNameOf(l1c.Sets.at(0), "48.png")), "T46RER_20210908T042701_48.png");
}

// Each refused with its reason; the product reader never writes.
TEST(Products, RefusesWhatIsNoUsableProduct) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(folder.path(), MetadataOf(kLevel2A), 16, 16, {"B02", "B04", "B08"});
  const std::string whole = fixtures::ZipFolder(
      fixtures::WriteProduct(folder / "whole", MetadataOf(kLevel1C), 16, 16), folder / "whole.zip",
      fixtures::ZipCompression::Deflated);
  const std::string bytes = ReadWholeFile(whole);
  std::ofstream(folder / "cut.zip", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(folder / "text.zip", std::ios::binary) << "just some text, no zip";
  std::filesystem::create_directory(folder / "holiday");
  fixtures::ZipEntries(folder / "photos.zip", {{"DCIM/IMG_0001.jpg", "jpeg"}});
  fixtures::ZipEntries(folder / "climbing.zip", {{kLevel2A + ".SAFE/MTD_MSIL2A.xml", ReadWholeFile(MetadataOf(kLevel2A))},
                                     {"../evil.jp2", "x"}});
  fixtures::ZipEntries(folder / "absolute.zip", {{"/tmp/evil.jp2", "x"}});
  const std::vector<std::string> before = folder.Names();

  const struct {
    std::string given;
    const char* refusalHolds;
  } cases[] = {
      {safe, "no band file GRANULE/L2A_T33XWJ_A026649_20220413T150756/IMG_DATA/R10m/T33XWJ_20220413T150759_B03_10m.jp2"},
      {folder / "holiday", "not a Sentinel-2 product folder"},
      {folder / "photos.zip", "not a Sentinel-2 product: the zip holds no MTD_MSIL1C.xml or MTD_MSIL2A.xml"},
      {folder / "text.zip", "not a zip"},
      {folder / "cut.zip", "zip"},
      {folder / "climbing.zip", "outside the product, \"../evil.jp2\""},
      {folder / "absolute.zip", "outside the product, \"/tmp/evil.jp2\""},
  };
  for (const auto& c : cases) {
    const kel::TProduct product = Read(c.given);
    EXPECT_NE(product.Refusal.find(c.refusalHolds), std::string::npos) << c.given << ": " << product.Refusal;
    EXPECT_TRUE(product.Sets.empty()) << c.given;
  }
  EXPECT_EQ(folder.Names(), before);
}

TEST(Products, TakesFoldersZipsAndMetadataFilesAsProducts) {
  TestFolder folder;
  const std::string zip = folder.WriteText("x.ZIP", "");
  EXPECT_TRUE(kel::IsProductInput(folder.path()));
  EXPECT_TRUE(kel::IsProductInput(zip));
  EXPECT_TRUE(kel::IsProductInput(folder / "MTD_MSIL2A.xml"));
  EXPECT_FALSE(kel::IsProductInput(folder.WriteText("T_B02.jp2", "")));
  EXPECT_FALSE(kel::IsProductInput(folder / "missing.zip"));
}
