/*
 * Checks the rules by which cloud masks are recognised and found from file names alone: the kind a
 * name stands for, whether a scene classification belongs to a band, the granule folder above a
 * band, and the order of several masks. The last test puts these together in CloudMasksBeside,
 * which asks a predicate whether a path exists. Beside() answers it from a list in memory, so no
 * file is touched and a path counts only when spelt exactly as the search forms it.
 */
#include "bands/CloudMaskNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The files that "exist" for CloudMasksBeside.
std::set<std::string> g_files;
// A plain function without captures, which is why the list it looks in is a global.
bool Listed(const std::string& path) { return g_files.count(path) > 0; }

// Replaces the whole list on each call, so no case sees the files of the one before.
std::vector<std::string> Beside(const std::string& red, std::set<std::string> files) {
  g_files = std::move(files);
  return kel::CloudMasksBeside(red, Listed);
}

// Ends in a slash, as GranuleFolderOf returns it, so that names can be appended directly. It must
// stay above kImages, which is initialised from it.
const std::string kGranule = "p/S2B_MSIL2A.SAFE/GRANULE/L2A_T33XWJ/";
const std::string kImages = kGranule + "IMG_DATA/";
const std::string kStem = "T33XWJ_20220413T150759";

}  // namespace

// Letter case does not matter, but the rest of the name does: a scene classification in JP2 needs
// a stem before SCL and 20m or 60m after it, so "SCL_20m.jp2" and "_SCL_30m.jp2" are none. A bare
// "SCL" counts as .tif and not as .jp2, while MSK_CLASSI_B00 counts as .jp2 and not as .tif.
TEST(CloudMaskNames, KindsByName) {
  const struct {
    const char* path;
    kel::TCloudMaskKind kind;
  } cases[] = {
      {"a/T33XWJ_20220413T150759_SCL_20m.jp2", kel::TCloudMaskKind::SceneClassification},
      {"T33XWJ_20220413T150759_scl_60m.JP2", kel::TCloudMaskKind::SceneClassification},
      {"QI_DATA/MSK_CLASSI_B00.jp2", kel::TCloudMaskKind::ClassificationMask},
      {"msk_classi_b00.jp2", kel::TCloudMaskKind::ClassificationMask},
      {"QI_DATA/MSK_CLASSI_B00.tif", kel::TCloudMaskKind::None},
      // ESA's layout as the archives serve it in GeoTIFFs, and Earth Search's item folders.
      {"T33XWJ_20220413T150759_SCL_20m.tif", kel::TCloudMaskKind::SceneClassification},
      {"S2B_T20EPT_20250731T131905_L2A/SCL.tif", kel::TCloudMaskKind::SceneClassification},
      {"SCL.jp2", kel::TCloudMaskKind::None},
      {"T33XWJ_20220413T150759_B04_20m.jp2", kel::TCloudMaskKind::None},
      {"SCL_20m.jp2", kel::TCloudMaskKind::None},
      {"T33XWJ_20220413T150759_SCL_30m.jp2", kel::TCloudMaskKind::None},
  };
  for (const auto& c : cases) EXPECT_EQ(kel::CloudMaskKindOf(c.path), c.kind) << c.path;
}

// Same stem, and never finer than the bands.
TEST(CloudMaskNames, SceneClassificationOfABandsSet) {
  // The 10 m band accepts masks of 20 m and 60 m, the 60 m band just that of 60 m. The folders in
  // the paths play no part.
  const std::string band10 = "R10m/T33XWJ_20220413T150759_B04_10m.jp2";
  const std::string band60 = "R60m/T33XWJ_20220413T150759_B02_60m.jp2";
  EXPECT_TRUE(kel::IsSceneClassificationOf("R20m/T33XWJ_20220413T150759_SCL_20m.jp2", band10));
  EXPECT_TRUE(kel::IsSceneClassificationOf("R60m/T33XWJ_20220413T150759_SCL_60m.jp2", band10));
  EXPECT_TRUE(kel::IsSceneClassificationOf("T33XWJ_20220413T150759_SCL_60m.jp2", band60));
  EXPECT_FALSE(kel::IsSceneClassificationOf("T33XWJ_20220413T150759_SCL_20m.jp2", band60)) << "finer than the bands";
  EXPECT_FALSE(kel::IsSceneClassificationOf("T33XWJ_20220414T150759_SCL_20m.jp2", band10)) << "another day";
  EXPECT_FALSE(kel::IsSceneClassificationOf("T33XWJ_20220413T150759_SCL_20m.jp2", "T33XWJ_20220413T150759_B04.jp2"))
      << "a Level-1C band";
  EXPECT_FALSE(kel::IsSceneClassificationOf("T33XWJ_20220413T150759_AOT_20m.jp2", band10));
}

// An empty string and nullopt mean different things: "" is a granule in the current folder, with
// IMG_DATA leading the path, while nullopt says that the band is neither directly in IMG_DATA nor
// one folder below it. A caller can put the result in front of "QI_DATA/" in the first case and
// must not in the second.
TEST(CloudMaskNames, GranuleFolderAboveImageData) {
  EXPECT_EQ(kel::GranuleFolderOf(kImages + "T46RER_20210908T042701_B04.jp2"), kGranule);
  EXPECT_EQ(kel::GranuleFolderOf(kImages + "R10m/" + kStem + "_B04_10m.jp2"), kGranule);
  EXPECT_EQ(kel::GranuleFolderOf("IMG_DATA/T_B04.jp2"), "");
  EXPECT_EQ(kel::GranuleFolderOf("/IMG_DATA/R10m/T_B04.jp2"), "/");
  EXPECT_EQ(kel::GranuleFolderOf("x/img_data/T_B04.jp2"), "x/");
  EXPECT_EQ(kel::GranuleFolderOf("T_B04.jp2"), std::nullopt);
  EXPECT_EQ(kel::GranuleFolderOf("bands/T_B04.jp2"), std::nullopt);
  EXPECT_EQ(kel::GranuleFolderOf("IMG_DATA/a/b/T_B04.jp2"), std::nullopt) << "two folders below";
}

TEST(CloudMaskNames, FinestFirst) {
  // Resolution goes before the path: "c/" at 20 m precedes "b/" at 60 m. The classification mask
  // comes last although it was given first.
  EXPECT_EQ(kel::FinestFirst({"q/MSK_CLASSI_B00.jp2", "b/" + kStem + "_SCL_60m.jp2", "a/" + kStem + "_SCL_20m.jp2",
                              "c/" + kStem + "_SCL_20m.jp2"}),
            (std::vector<std::string>{"a/" + kStem + "_SCL_20m.jp2", "c/" + kStem + "_SCL_20m.jp2",
                                      "b/" + kStem + "_SCL_60m.jp2", "q/MSK_CLASSI_B00.jp2"}));
}

// Where the masks of loose band files are looked for, and in which order
// they come.
TEST(CloudMaskNames, MasksBesideLooseBands) {
  const std::string red10 = kImages + "R10m/" + kStem + "_B04_10m.jp2";
  const std::string scl20Sibling = kImages + "R20m/" + kStem + "_SCL_20m.jp2";
  const std::string scl60Sibling = kImages + "R60m/" + kStem + "_SCL_60m.jp2";
  const std::string scl20Beside = kImages + "R10m/" + kStem + "_SCL_20m.jp2";
  const std::string scl60Beside = kImages + "R10m/" + kStem + "_SCL_60m.jp2";
  const std::string classification = kGranule + "QI_DATA/MSK_CLASSI_B00.jp2";

  EXPECT_EQ(Beside(red10, {}), std::vector<std::string>{});
  // The files sit in a sorted set, so the order in which they are listed here has no influence;
  // the order of the result is the search's own.
  EXPECT_EQ(Beside(red10, {scl60Sibling, scl20Sibling, classification}),
            (std::vector<std::string>{scl20Sibling, scl60Sibling, classification}));
  // Masks in the band's own folder are found too, at either resolution, without the sibling
  // folders.
  EXPECT_EQ(Beside(red10, {scl60Beside, scl20Beside}), (std::vector<std::string>{scl20Beside, scl60Beside}));
  EXPECT_EQ(Beside(red10, {classification}), std::vector<std::string>{classification});
  // Another tile's classification, or one in R20m named for 60 m, is not the set's.
  EXPECT_EQ(Beside(red10, {kImages + "R20m/T33XWK_20220413T150759_SCL_20m.jp2",
                           kImages + "R20m/" + kStem + "_SCL_60m.jp2"}),
            std::vector<std::string>{});

  // A 20 m set: its own folder is R20m; a 60 m set takes the 60 m only.
  const std::string red20 = kImages + "R20m/" + kStem + "_B04_20m.jp2";
  EXPECT_EQ(Beside(red20, {scl20Sibling, scl60Sibling}), (std::vector<std::string>{scl20Sibling, scl60Sibling}));
  const std::string red60 = kImages + "R60m/" + kStem + "_B04_60m.jp2";
  // The 20 m mask is there but finer than the bands, so it is left out.
  EXPECT_EQ(Beside(red60, {scl20Sibling, scl60Sibling}), std::vector<std::string>{scl60Sibling});

  // Bands in a folder of any name, with siblings of any parent; and bands
  // in the current folder.
  EXPECT_EQ(Beside("downloads/" + kStem + "_B02_10m.jp2", {"R20m/" + kStem + "_SCL_20m.jp2"}),
            std::vector<std::string>{"R20m/" + kStem + "_SCL_20m.jp2"});
  // A band without a folder has its siblings one level up, hence "../R60m/"; for "downloads/"
  // above, the sibling was simply "R20m/".
  EXPECT_EQ(Beside(kStem + "_B02_10m.jp2", {kStem + "_SCL_20m.jp2", "../R60m/" + kStem + "_SCL_60m.jp2"}),
            (std::vector<std::string>{kStem + "_SCL_20m.jp2", "../R60m/" + kStem + "_SCL_60m.jp2"}));

  // Level-1C: the granule's QI_DATA beside IMG_DATA, nothing elsewhere.
  const std::string red1C = kImages + "T46RER_20210908T042701_B04.jp2";
  // The SCL file right beside the band is passed over, since a Level-1C name carries no resolution
  // to match it with.
  EXPECT_EQ(Beside(red1C, {classification, kImages + "T46RER_20210908T042701_SCL_20m.jp2"}),
            std::vector<std::string>{classification});
  // Without IMG_DATA in the path there is no granule folder, so neither file is taken.
  EXPECT_EQ(Beside("bands/T46RER_20210908T042701_B04.jp2", {"QI_DATA/MSK_CLASSI_B00.jp2", "bands/MSK_CLASSI_B00.jp2"}),
            std::vector<std::string>{});
}
