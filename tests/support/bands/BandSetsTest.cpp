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
