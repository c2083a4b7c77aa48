#include "bands/BandSets.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

// The output token follows the mission, not the rule that formed the set: a
// Landsat-7 B4 file forms (B4, B3, B2), whose red name holds no "B3.TIF", so
// its output name is the red name itself and the caller must choose another.
TEST(BandSets, OutputNamesReplaceTheSetsKey) {
  const struct {
    kel::TBandSet set;
    std::string output;
  } cases[] = {
      {kel::Jpeg2000BandSet("/d/T_B03.jp2"), "/d/T_48.png"},
      {kel::Jpeg2000BandSet("/d/T_b08.JP2"), "/d/T_48.png"},
      {kel::Jpeg2000BandSet("/d/T_B05.jp2"), "/d/T_B05.jp2"},
      {kel::TiffBandSet("/d/LT05_x_B2.TIF"), "/d/LT05_x_48.png"},
      {kel::TiffBandSet("/d/LE07_x_B1.TIF"), "/d/LE07_x_48.png"},
      {kel::TiffBandSet("/d/LE07_x_B4.TIF"), "/d/LE07_x_B4.TIF"},
      {kel::TiffBandSet("/d/LT05_x_B7.TIF"), ""},
      {kel::Jpeg2000BandSet("/d/T29UNU_20221005T115411_B02_10m.jp2"), "/d/T29UNU_20221005T115411_10m_48.png"},
      {kel::Jpeg2000BandSet("/d/T29UNU_20221005T115411_b03_60M.JP2"), "/d/T29UNU_20221005T115411_60m_48.png"},
      {kel::Jpeg2000BandSet("/d/T29UNU_20221005T115411_B08_10m.jp2"), "/d/T29UNU_20221005T115411_10m_NIR_48.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(kel::OutputNameOf(c.set, "48.png"), c.output) << c.set.Red;
}

// Members formed with the rule's letter case find their files as a
// case-blind file system would; a member that is not there keeps its name.
TEST(BandSets, NamesOnDiskWhateverTheirLetterCase) {
  TestFolder folder;
  const std::string red = folder.WriteText("t_b04.JP2", ""), green = folder.WriteText("t_B03.jp2", "");
  const kel::TBandSet onDisk = kel::WithNamesOnDisk(kel::Jpeg2000BandSet(folder / "t_B02.jp2"));
  EXPECT_EQ(onDisk.Red, red);
  EXPECT_EQ(onDisk.Green, green);
  EXPECT_EQ(onDisk.Blue, folder / "t_B02.jp2");
}

// Level-2A names: the set of the given file's resolution, with the roles of
// Level-1C; folders named like bands stay as they are; no B08 below 10 m.
TEST(BandSets, Level2ASetsKeepTheirResolution) {
  const struct {
    std::string given, red, green, blue;
    int cropDivisor;
  } sets[] = {
      {"/R20m_B02_20m.jp2/T_B02_20m.jp2", "/R20m_B02_20m.jp2/T_B04_20m.jp2", "/R20m_B02_20m.jp2/T_B03_20m.jp2",
       "/R20m_B02_20m.jp2/T_B02_20m.jp2", 2},
      {"/d/T_B04_60m.jp2", "/d/T_B04_60m.jp2", "/d/T_B03_60m.jp2", "/d/T_B02_60m.jp2", 6},
      {"/d/T_B03_10m.jp2", "/d/T_B04_10m.jp2", "/d/T_B03_10m.jp2", "/d/T_B02_10m.jp2", 1},
      {"/d/T_B08_10m.jp2", "/d/T_B08_10m.jp2", "/d/T_B04_10m.jp2", "/d/T_B03_10m.jp2", 1},
  };
  for (const auto& c : sets) {
    const kel::TBandSet set = kel::Jpeg2000BandSet(c.given);
    EXPECT_EQ(set.Red, c.red);
    EXPECT_EQ(set.Green, c.green);
    EXPECT_EQ(set.Blue, c.blue);
    EXPECT_EQ(set.CropDivisor, c.cropDivisor) << c.given;
    EXPECT_TRUE(set.Refusal.empty()) << c.given;
    EXPECT_TRUE(set.Derived()) << c.given;
  }
  for (const char* refused : {"/d/T_B8A_20m.jp2", "/d/T_B8A_60m.jp2", "/d/T_B08_20m.jp2", "/d/T_b08_60m.jp2"})
    EXPECT_EQ(kel::Jpeg2000BandSet(refused).Refusal, kel::kNoCoarseB08) << refused;
  // A Level-1C B8A file was never a set member and stays so.
  EXPECT_TRUE(kel::Jpeg2000BandSet("/d/T_B8A.jp2").Refusal.empty());
  EXPECT_FALSE(kel::Jpeg2000BandSet("/d/T_B8A.jp2").Derived());
}
