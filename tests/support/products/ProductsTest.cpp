/*
 * Builds small Sentinel-2 products in a temporary folder and checks what the product reader makes
 * of them, as folders, as metadata files and as zips. A fixture writes the .SAFE folder from real
 * metadata, some tests zip it, and the result of reading it is compared with the paths the fixture
 * reports. A product comes back either with sets of band files and cloud masks or with a refusal
 * text and no sets, so several tests assert an empty refusal before they look into a set. The
 * later tests add mask files to a written product and read it again, so the order of writing and
 * reading matters there.
 */
#include "products/Products.h"

#include "ProductGenerator.h"
#include "core/Paths.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using fixtures::kLevel1C;
using fixtures::kLevel2A;
using fixtures::MetadataOf;

// True colour is the default because the false-colour test is the only one that needs the other
// band choice.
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

  // The folder, the folder with a trailing slash and the metadata file inside it must lead to
  // identical strings, so the trailing slash may not turn up doubled in a band path.
  for (const std::string& given : {safe, safe + "/", safe + "/MTD_MSIL2A.xml"}) {
    const kel::TProduct product = Read(given);
    ASSERT_EQ(product.Refusal, "") << given;
    ASSERT_EQ(product.Sets.size(), 1u);
    // The fixture lists the bands by number, so true colour reads it backwards: red is index 2
    // (B04), green is 1 (B03) and blue is 0 (B02).
    EXPECT_EQ(product.Sets[0].Red, bands[2]);
    EXPECT_EQ(product.Sets[0].Green, bands[1]);
    EXPECT_EQ(product.Sets[0].Blue, bands[0]);
    EXPECT_EQ(product.OutputFolder, folder.path() + "/");
    // The output name comes from the red band's path with the band part taken out:
    // T33XWJ_20220413T150759_B04_10m gives T33XWJ_20220413T150759_10m, and the suffix is appended
    // as it is. The path stays in the band's folder, while OutputFolder is the folder that holds
    // the .SAFE.
    EXPECT_EQ(kel::OutputNameOf(product.Sets[0], "-processed.jpg"),
              kel::FolderOf(bands[2]) + "T33XWJ_20220413T150759_10m-processed.jpg");
  }
  const kel::TProduct zipped = Read(zip);
  ASSERT_EQ(zipped.Refusal, "");
  ASSERT_EQ(zipped.Sets.size(), 1u);
  // Cuts off the temporary folder and the slash after it (the + 1), which leaves the name the file
  // has inside the zip, starting with the .SAFE folder. A zipped band is then addressed as the
  // zip's path, a slash and that name.
  const std::string inside = bands[2].substr(folder.path().size() + 1);
  EXPECT_EQ(zipped.Sets[0].Red, zip + "/" + inside);
  EXPECT_EQ(zipped.OutputFolder, folder.path() + "/");
  EXPECT_EQ(zipped.Source, zip);
}

TEST(Products, FalseColourTakesTheNearInfraredSet) {
  TestFolder folder;
  // Both products are written into the same temporary folder, so the Level-1C one is still there
  // to be read again after the loop.
  for (const std::string& name : {kLevel2A, kLevel1C}) {
    const std::string safe = fixtures::WriteProduct(folder.path(), MetadataOf(name), 16, 16);
    const std::vector<std::string> bands = fixtures::ProductBandFiles(safe);
    const kel::TProduct product = Read(safe, kel::TProductColouring::FalseColour);
    ASSERT_EQ(product.Refusal, "") << name;
    ASSERT_EQ(product.Sets.size(), 1u);
    // Near infrared (index 3, B08) takes the place of red, and red and green each move one channel
    // down: B04 becomes green and B03 becomes blue.
    EXPECT_EQ(product.Sets[0].Red, bands[3]);
    EXPECT_EQ(product.Sets[0].Green, bands[2]);
    EXPECT_EQ(product.Sets[0].Blue, bands[1]);
  }
  // Level-1C products keep their Level-1C output names.
  const kel::TProduct l1c = Read(folder / (kLevel1C + ".SAFE"));
  // Level-1C band names carry no resolution after the band, so removing B04 leaves
  // "T46RER_20210908T042701_" and the suffix follows the underscore directly.
  EXPECT_EQ(kel::FileNameOf(kel::OutputNameOf(l1c.Sets.at(0), "48.png")), "T46RER_20210908T042701_48.png");
}

// Each refused with its reason; the product reader never writes.
TEST(Products, RefusesWhatIsNoUsableProduct) {
  TestFolder folder;
  // B03 is left out of the written bands. True colour needs it for green, so the refusal has to
  // name exactly that file.
  const std::string safe = fixtures::WriteProduct(folder.path(), MetadataOf(kLevel2A), 16, 16, {"B02", "B04", "B08"});
  const std::string whole = fixtures::ZipFolder(
      fixtures::WriteProduct(folder / "whole", MetadataOf(kLevel1C), 16, 16), folder / "whole.zip",
      fixtures::ZipCompression::Deflated);
  const std::string bytes = ReadWholeFile(whole);
  // Half of a valid zip still begins like one but has lost the directory that the format keeps at
  // its end.
  std::ofstream(folder / "cut.zip", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(folder / "text.zip", std::ios::binary) << "just some text, no zip";
  std::filesystem::create_directory(folder / "holiday");
  fixtures::ZipEntries(folder / "photos.zip", {{"DCIM/IMG_0001.jpg", "jpeg"}});
  // Real metadata is packed in, so this zip cannot be turned down for lacking it, and the expected
  // text ties the refusal to the entry name that climbs out. The next zip has no metadata at all,
  // yet the bad entry name must still be the reason given.
  fixtures::ZipEntries(folder / "climbing.zip", {{kLevel2A + ".SAFE/MTD_MSIL2A.xml", ReadWholeFile(MetadataOf(kLevel2A))},
                                     {"../evil.jp2", "x"}});
  fixtures::ZipEntries(folder / "absolute.zip", {{"/tmp/evil.jp2", "x"}});
  // Taken after the last input is made, so the comparison at the end shows anything that reading
  // has added or removed.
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
    // Only a part of the refusal is compared, which leaves the wording around it free to change.
    EXPECT_NE(product.Refusal.find(c.refusalHolds), std::string::npos) << c.given << ": " << product.Refusal;
    EXPECT_TRUE(product.Sets.empty()) << c.given;
  }
  EXPECT_EQ(folder.Names(), before);
}

TEST(Products, TakesFoldersZipsAndMetadataFilesAsProducts) {
  TestFolder folder;
  // An empty file with an upper-case ending must pass, so neither the content nor the case of the
  // ending may decide here.
  const std::string zip = folder.WriteText("x.ZIP", "");
  EXPECT_TRUE(kel::IsProductInput(folder.path()));
  EXPECT_TRUE(kel::IsProductInput(zip));
  // This file is never created: the metadata name alone is enough, whereas the zip that does not
  // exist, checked last, is rejected.
  EXPECT_TRUE(kel::IsProductInput(folder / "MTD_MSIL2A.xml"));
  EXPECT_FALSE(kel::IsProductInput(folder.WriteText("T_B02.jp2", "")));
  EXPECT_FALSE(kel::IsProductInput(folder / "missing.zip"));
}

namespace {

// Relative to the .SAFE folder and ending in a slash, so that names can be appended directly to
// it.
const std::string kLevel2AGranule = "GRANULE/L2A_T33XWJ_A026649_20220413T150756/";

// Makes the parent folders first, because an output stream does not create them. The default
// content is no image, which is enough as the mask tests compare only paths.
std::string WriteFileIn(const std::string& folder, const std::string& relative, const std::string& content = "mask") {
  std::filesystem::create_directories(std::filesystem::path(folder + "/" + relative).parent_path());
  std::ofstream(folder + "/" + relative, std::ios::binary) << content;
  return folder + "/" + relative;
}

// The environment variable has to be set, since a std::string cannot be built from the null
// pointer that getenv returns otherwise.
std::string RealGranuleMetadata() {
  return ReadWholeFile(std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/products/" + kLevel2A + ".SAFE/" +
                       kLevel2AGranule + "MTD_TL.xml");
}

}  // namespace

// The scene classifications that the metadata lists with the bands and the
// product holds, finest first, named as the bands are: in the folder and in
// the zip.
TEST(Products, CloudMasksAreTheListedSceneClassifications) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(folder.path(), MetadataOf(kLevel2A), 16, 16);
  EXPECT_EQ(Read(safe).Sets.at(0).CloudMasks, std::vector<std::string>{}) << "none there: none";

  // The fixture returns these names relative to the .SAFE folder, so the same strings serve below
  // for the folder and for the zip.
  const std::string scl60 = fixtures::ProductSceneClassificationFile(safe, "60m");
  const std::string scl20 = fixtures::ProductSceneClassificationFile(safe, "20m");
  EXPECT_EQ(scl20, kLevel2AGranule + "IMG_DATA/R20m/T33XWJ_20220413T150759_SCL_20m.jp2");
  // The 60 m file is written before the 20 m one, while the expected list has 20 m first: the
  // order goes by resolution and not by creation.
  WriteFileIn(safe, scl60);
  WriteFileIn(safe, scl20);
  // A classification beside the bands that the metadata does not list is not taken.
  WriteFileIn(safe, kLevel2AGranule + "IMG_DATA/R10m/T33XWJ_20220413T150759_SCL_20m.jp2");
  const kel::TProduct product = Read(safe + "/MTD_MSIL2A.xml");
  ASSERT_EQ(product.Refusal, "");
  EXPECT_EQ(product.Sets.at(0).CloudMasks, (std::vector<std::string>{safe + "/" + scl20, safe + "/" + scl60}));

  const std::string zip = fixtures::ZipFolder(safe, folder / (kLevel2A + ".zip"), fixtures::ZipCompression::Deflated);
  // Entries in the zip begin with the .SAFE folder's own name, so the expected paths contain the
  // zip, that folder and then the relative name.
  const std::string inside = zip + "/" + kLevel2A + ".SAFE/";
  EXPECT_EQ(Read(zip).Sets.at(0).CloudMasks, (std::vector<std::string>{inside + scl20, inside + scl60}));
}

// The granule's own metadata names its classification mask: the real one
// names it ".tif", the file is taken as ".jp2"; when the granule metadata
// names none, the one in QI_DATA beside IMG_DATA.
TEST(Products, ClassificationMasksFromTheGranuleMetadataOrQiData) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(folder.path(), MetadataOf(kLevel2A), 16, 16);
  const std::string fixed = kLevel2AGranule + "QI_DATA/MSK_CLASSI_B00.jp2";
  WriteFileIn(safe, fixed);
  EXPECT_EQ(Read(safe).Sets.at(0).CloudMasks, std::vector<std::string>{safe + "/" + fixed}) << "no granule metadata";

  WriteFileIn(safe, kLevel2AGranule + "MTD_TL.xml", RealGranuleMetadata());
  const kel::TProduct product = Read(safe);
  EXPECT_EQ(product.Sets.at(0).CloudMasks, std::vector<std::string>{safe + "/" + fixed});
  const std::string zip = fixtures::ZipFolder(safe, folder / (kLevel2A + ".zip"), fixtures::ZipCompression::Stored);
  EXPECT_EQ(Read(zip).Sets.at(0).CloudMasks, std::vector<std::string>{zip + "/" + kLevel2A + ".SAFE/" + fixed});

  // Named elsewhere by the granule metadata: that one, not the fixed place;
  // a name leading out of the product is left out.
  const std::string elsewhere = kLevel2AGranule + "QI_DATA/classes/MSK_CLASSI_B00.jp2";
  // The mask at the fixed place is still on disk, so getting only this one proves that the name in
  // the granule metadata takes precedence.
  WriteFileIn(safe, elsewhere);
  // Of the three names only the last may be used: the first has the right type but climbs with
  // "..", and the second is of another type, MSK_CLDPRB.
  WriteFileIn(safe, kLevel2AGranule + "MTD_TL.xml",
              "<Tile><Pixel_Level_QI><MASK_FILENAME type=\"MSK_CLASSI\">../MSK_CLASSI_B00.jp2</MASK_FILENAME>"
              "<MASK_FILENAME type=\"MSK_CLDPRB\">" + kLevel2AGranule + "QI_DATA/MSK_CLDPRB_20m.jp2</MASK_FILENAME>"
              "<MASK_FILENAME type=\"MSK_CLASSI\">" + elsewhere + "</MASK_FILENAME></Pixel_Level_QI></Tile>");
  EXPECT_EQ(Read(safe).Sets.at(0).CloudMasks, std::vector<std::string>{safe + "/" + elsewhere});
}

// A Level-1C product of baseline 04.00 and later keeps its mask in the
// granule's QI_DATA folder.
TEST(Products, Level1CClassificationMaskInQiData) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(folder.path(), MetadataOf(kLevel1C), 16, 16);
  const std::string mask = "GRANULE/L1C_T46RER_A032448_20210908T043714/QI_DATA/MSK_CLASSI_B00.jp2";
  // No granule metadata is written here, so the mask can be found only through its fixed place in
  // QI_DATA.
  WriteFileIn(safe, mask);
  EXPECT_EQ(Read(safe).Sets.at(0).CloudMasks, std::vector<std::string>{safe + "/" + mask});
}
