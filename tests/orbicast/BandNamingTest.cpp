/*
 * Checks how the files of a band set are named from one input path, and how the name of the saved
 * picture follows from them. A path goes through Jpeg2000BandSet or TiffBandSet, then
 * FormedOutputName builds a raw name, and FinalOutputName tidies it with the preset settings while
 * keeping it apart from the input files. The JPEG 2000 cases mostly use made-up paths, since the
 * text alone decides the set; the TIFF set cases create empty files, because a TIFF set is
 * complete only when its three files exist.
 */
#include "conversion/BandNaming.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orbicast;

namespace {

// A temporary folder of empty files named like band files.
class BandFolder : public TestFolder {
 public:
  explicit BandFolder(std::initializer_list<std::string> names) {
    for (const auto& name : names) WriteText(name, "");
  }
  // Gives the full path whether or not the file was created, so tests can also name files that are
  // missing on purpose or outputs still to come.
  std::string operator[](const std::string& name) const { return *this / name; }
};

// The preset name counts only when the flag is true and the name is not empty; otherwise the
// output keeps "processed". The remaining settings stay at their defaults.
TPlainConversionSettings WithPreset(bool inFileName, const std::string& preset) {
  TPlainConversionSettings settings;
  settings.Values.PresetNameInFile = inFileName;
  settings.Values.PresetName = preset;
  return settings;
}

// FinalOutputName needs all three files of a set, because the output may not coincide with any of
// them, not just with the file that was opened.
std::vector<std::string> InputsOf(const TBandSet& set) { return {set.Red, set.Green, set.Blue}; }

}  // namespace

// B02, B03 or B04 leads to the same set: red B04, green B03, blue B02. B08 shifts the choice to
// red B08, green B04, blue B03.
TEST(BandNaming, Jpeg2000SetFromAnyMember) {
  const std::string tile = "/S2/T30VVH_20190101T112451_";
  const struct {
    std::string input;
    TBandSet set;
  } cases[] = {
      {tile + "B02.jp2", {tile + "B04.jp2", tile + "B03.jp2", tile + "B02.jp2"}},
      {tile + "B03.jp2", {tile + "B04.jp2", tile + "B03.jp2", tile + "B02.jp2"}},
      {tile + "B04.jp2", {tile + "B04.jp2", tile + "B03.jp2", tile + "B02.jp2"}},
      // Upper-case extension: found without regard to case, replaced as written.
      {tile + "B08.JP2", {tile + "B08.JP2", tile + "B04.jp2", tile + "B03.jp2"}},
      {"/x/t_b03.JP2", {"/x/t_B04.jp2", "/x/t_B03.jp2", "/x/t_B02.jp2"}},
      {"/x/a-B04.jp2", {"/x/a-B04.jp2", "/x/a-B03.jp2", "/x/a-B02.jp2"}},
      // No band code: the file itself feeds all three channels.
      {"/x/plain.jp2", {"/x/plain.jp2", "/x/plain.jp2", "/x/plain.jp2"}},
      {"/x/T_B02_v2.jp2", {"/x/T_B02_v2.jp2", "/x/T_B02_v2.jp2", "/x/T_B02_v2.jp2"}},
      // Only the first occurrence is replaced.
      {"/x/B02.jp2_B02.jp2", {"/x/B04.jp2_B02.jp2", "/x/B03.jp2_B02.jp2", "/x/B02.jp2_B02.jp2"}},
      // A folder that holds a token keeps its name.
      {"/S2/B02.jp2.d/T_B03.jp2", {"/S2/B02.jp2.d/T_B04.jp2", "/S2/B02.jp2.d/T_B03.jp2", "/S2/B02.jp2.d/T_B02.jp2"}},
  };
  for (const auto& c : cases) {
    const TBandSet set = Jpeg2000BandSet(c.input);
    // Each channel is compared separately, so a failure tells which one got the wrong file.
    EXPECT_EQ(set.Red, c.set.Red) << c.input;
    EXPECT_EQ(set.Green, c.set.Green) << c.input;
    EXPECT_EQ(set.Blue, c.set.Blue) << c.input;
  }
}

TEST(BandNaming, OutputNamesOfTheExamples) {
  // Ends before the underscore, unlike the tile of the test above: "_B03.jp2" leaves
  // "_-processed.jpg" in the formed name, and the edit of "_-" to "-" removes the underscore from
  // the expected output.
  const std::string tile = "/S2/T30VVH_20190101T112451";
  const struct {
    TInputKind kind;
    std::string input;
    TPlainConversionSettings settings;
    std::string output;
  } cases[] = {
      {TInputKind::Sentinel2Set, tile + "_B03.jp2", {}, tile + "-processed.jpg"},
      {TInputKind::Sentinel2Set, tile + "_B03.jp2", WithPreset(true, "Coast"), tile + "-Coast.jpg"},
      {TInputKind::Sentinel2Set, tile + "_B03.jp2", WithPreset(true, ""), tile + "-processed.jpg"},
      {TInputKind::Sentinel2Set, tile + "_B03.jp2", WithPreset(false, "Coast"), tile + "-processed.jpg"},
      {TInputKind::Sentinel2Set, tile + "_B08.JP2", {}, tile + "-processed.jpg"},
      {TInputKind::Sentinel2Set, "/x/a-B04.jp2", {}, "/x/a-processed.jpg"},
      {TInputKind::Sentinel2Set, "/x/a-B04.jp2", WithPreset(true, "Coast"), "/x/a-Coast.jpg"},
      {TInputKind::PngPicture, "/x/scene48.png", {}, "/x/scene48-processed.jpg"},
      {TInputKind::TiffPicture, "/x/scene_48.TIF", {}, "/x/scene_48-processed.jpg"},
      {TInputKind::TiffPicture, "x_B2.TIF", {}, "x_B2-processed.jpg"},
  };
  for (const auto& c : cases) {
    const bool isSet = c.kind == TInputKind::Sentinel2Set;
    const TBandSet set = isSet ? Jpeg2000BandSet(c.input) : TBandSet{};
    // A single picture has an empty set, which would yield three empty names, so its own path is
    // listed as the one input.
    const std::vector<std::string> inputs = isSet ? InputsOf(set) : std::vector<std::string>{c.input};
    EXPECT_EQ(FinalOutputName(FormedOutputName(c.kind, c.input, set), c.settings, inputs), c.output) << c.input;
  }
}

// The band code and extension give way to "-processed.jpg", but the separator before them stays:
// "a-" plus "-processed.jpg" makes "a--processed.jpg". That leftover is what the name edits remove
// later.
TEST(BandNaming, FormedNameBeforeTheEdits) {
  EXPECT_EQ(FormedOutputName(TInputKind::Sentinel2Set, "/x/a-B04.jp2", Jpeg2000BandSet("/x/a-B04.jp2")),
            "/x/a--processed.jpg");
  const std::string b08 = "/S2/T_B08.JP2";
  EXPECT_EQ(FormedOutputName(TInputKind::Sentinel2Set, b08, Jpeg2000BandSet(b08)), "/S2/T_-processed.jpg");
}

// The preset goes in first, then the first "--" becomes "-", then the first "_-" becomes "-". So
// "T_-processed" with North--West turns into "T_-North--West", "T_-North-West" and at last
// "T-North-West"; edits made before the preset would leave its double hyphen. Folder names are
// left alone.
TEST(BandNaming, NameEditsReplaceTheFirstOccurrenceInTheFileName) {
  const struct {
    std::string name;
    TPlainConversionSettings settings;
    std::string edited;
  } cases[] = {
      {"/x/a--processed.jpg", {}, "/x/a-processed.jpg"},
      {"/x/T_-processed.jpg", {}, "/x/T-processed.jpg"},
      {"/x/a_--processed.jpg", {}, "/x/a-processed.jpg"},  // "--" first, then "_-"
      {"/x/a--b--processed.jpg", {}, "/x/a-b--processed.jpg"},
      {"/x/T_-processed.jpg", WithPreset(true, "Coast"), "/x/T-Coast.jpg"},
      {"/x/T_-processed.jpg", WithPreset(true, "North--West"), "/x/T-North-West.jpg"},  // edits follow the preset
      {"/data--2019/s_-1/T_-processed.jpg", {}, "/data--2019/s_-1/T-processed.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyNameEdits(c.name, c.settings), c.edited) << c.name;
}

// Letter case does not matter, but the position does: LE07 must open the file name itself, so a
// folder called LE07 does not count.
TEST(BandNaming, Landsat7OnlyWhenTheNameBeginsWithLE07) {
  const struct {
    std::string path;
    bool landsat7;
  } cases[] = {{"/x/LE07_L1TP_B2.TIF", true}, {"/x/le07_l1tp_b2.tif", true}, {"/x/XLE07_B2.TIF", false},
               {"/x/A_LE07_B2.TIF", false},   {"/LE07/scene_B2.TIF", false},  {"LE07.TIF", true}};
  for (const auto& c : cases) EXPECT_EQ(IsLandsat7(c.path), c.landsat7) << c.path;
}

TEST(BandNaming, TiffSetsByBandAndMission) {
  // Bands 1 to 4 exist for both missions, so a wrong set here comes from the choice of bands and
  // not from a missing file. Band 7 exists too, yet leads to no set.
  const BandFolder folder{"LE07_x_B1.TIF", "LE07_x_B2.TIF", "LE07_x_B3.TIF", "LE07_x_B4.TIF", "LT05_x_B1.TIF",
                          "LT05_x_B2.TIF", "LT05_x_B3.TIF", "LT05_x_B4.TIF", "LE07_x_B7.TIF", "LT05_x_B7.TIF"};
  const struct {
    std::string name;
    const char* bands;  // red, green, blue; empty for a single picture
  } cases[] = {
      {"LT05_x_B1.TIF", ""},    {"LE07_x_B1.TIF", "321"}, {"LT05_x_B2.TIF", "432"}, {"LE07_x_B2.TIF", "321"},
      {"LT05_x_B3.TIF", "432"}, {"LE07_x_B3.TIF", "321"}, {"LT05_x_B4.TIF", "432"}, {"LE07_x_B4.TIF", "432"},
      {"LT05_x_B7.TIF", ""},    {"LE07_x_B7.TIF", ""},
  };
  for (const auto& c : cases) {
    const TBandSet set = TiffBandSet(folder[c.name]);
    const std::string bands = c.bands;
    if (bands.empty()) {
      // An incomplete set is how TiffBandSet's result tells that the file is to be treated as a
      // single picture.
      EXPECT_FALSE(IsCompleteTiffSet(set)) << c.name;
      continue;
    }
    const std::string mission = c.name.substr(0, 4);
    // Turns a digit of the expected bands into a path: for LE07 and '3' it gives LE07_x_B3.TIF in
    // the folder.
    const auto member = [&](char band) { return folder[mission + "_x_B" + band + ".TIF"]; };
    ASSERT_TRUE(IsCompleteTiffSet(set)) << c.name;
    EXPECT_EQ(set, (TBandSet{member(bands[0]), member(bands[1]), member(bands[2])})) << c.name;
  }
}

// The set still names x_B3.TIF, which was never created; IsCompleteTiffSet is what reports the
// gap, so callers must ask it before using the set.
TEST(BandNaming, TiffSetNeedsAllThreeFiles) {
  const BandFolder folder{"x_B2.TIF", "x_B4.TIF"};
  const TBandSet set = TiffBandSet(folder["x_B2.TIF"]);
  EXPECT_EQ(set, (TBandSet{folder["x_B4.TIF"], folder["x_B3.TIF"], folder["x_B2.TIF"]}));
  EXPECT_FALSE(IsCompleteTiffSet(set));
}

TEST(BandNaming, Landsat7SetOutput) {
  const char* scene = "LE07_L1TP_204021_20190101_20190127_01_T1";
  const std::string b = std::string(scene) + "_B";
  const BandFolder folder{b + "1.TIF", b + "2.TIF", b + "3.TIF"};
  const std::string input = folder[b + "2.TIF"];
  // Band 2 of an LE07 scene selects 3, 2, 1, so the three files created above are enough.
  const TBandSet set = TiffBandSet(input);
  ASSERT_TRUE(IsCompleteTiffSet(set));
  EXPECT_EQ(set, (TBandSet{folder[b + "3.TIF"], folder[b + "2.TIF"], folder[b + "1.TIF"]}));
  const std::string formed = FormedOutputName(TInputKind::TiffSet, input, set);
  EXPECT_EQ(FinalOutputName(formed, TPlainConversionSettings{}, InputsOf(set)),
            folder[std::string(scene) + "-processed.jpg"]);
}

// Where the token of the output name is missing, the formed name would be the
// input itself; it takes the input's name with "-processed.jpg" instead.
TEST(BandNaming, OutputNeverNamesAnInput) {
  // LE07 band 4 selects 4, 3, 2, so this set has no band 1 file. Its output keeps "_B4" in the
  // name, unlike the band 3, 2, 1 set of the test above.
  const BandFolder folder{"LE07_x_B4.TIF", "LE07_x_B3.TIF", "LE07_x_B2.TIF"};
  const std::string landsatB4 = folder["LE07_x_B4.TIF"];
  const TBandSet landsatSet = TiffBandSet(landsatB4);
  ASSERT_TRUE(IsCompleteTiffSet(landsatSet));
  const struct {
    TInputKind kind;
    std::string input;
    TBandSet set;
    TPlainConversionSettings settings;
    std::string output;
  } cases[] = {
      {TInputKind::TiffSet, landsatB4, landsatSet, {}, folder["LE07_x_B4-processed.jpg"]},
      {TInputKind::TiffSet, landsatB4, landsatSet, WithPreset(true, "Coast"), folder["LE07_x_B4-Coast.jpg"]},
      {TInputKind::Sentinel2Set, "/x/T_B02_v2.jp2", Jpeg2000BandSet("/x/T_B02_v2.jp2"), {}, "/x/T_B02_v2-processed.jpg"},
      {TInputKind::Sentinel2Set, "/x/plain", Jpeg2000BandSet("/x/plain"), {}, "/x/plain-processed.jpg"},
      {TInputKind::PngPicture, "/x/scene48", {}, {}, "/x/scene48-processed.jpg"},
      {TInputKind::PngPicture, "/x/scene.jpg", {}, {}, "/x/scene-processed.jpg"},
      {TInputKind::TiffPicture, "/x/a-processed.jpg", {}, {}, "/x/a-processed-processed.jpg"},
      // ".tif" that does not end the name would leave "-processed.jpgf".
      {TInputKind::TiffPicture, "/x/scene.tiff", {}, {}, "/x/scene-processed.jpg"},
      {TInputKind::PngPicture, "/x/a.png.bak", {}, {}, "/x/a.png-processed.jpg"},
  };
  for (const auto& c : cases) {
    const bool isSet = c.kind == TInputKind::Sentinel2Set || c.kind == TInputKind::TiffSet;
    const std::vector<std::string> inputs = isSet ? InputsOf(c.set) : std::vector<std::string>{c.input};
    const std::string output = FinalOutputName(FormedOutputName(c.kind, c.input, c.set), c.settings, inputs);
    EXPECT_EQ(output, c.output) << c.input;
    // Holds apart from the expected text: even if a case above were edited wrongly, an output
    // equal to one of its inputs would still fail.
    for (const auto& input : inputs) EXPECT_NE(output, input);
  }
}

TEST(BandNaming, OutputNeverNamesAnInputThroughALink) {
  const BandFolder folder{"T_B04.jp2", "T_B03.jp2", "T_B02.jp2"};
  // The link sits at the very name the output would get: T_B03.jp2 forms "T_-processed.jpg",
  // edited to "T-processed.jpg". As text it differs from the inputs, but saving there would write
  // through to the green band, so a second "-processed" is expected.
  std::filesystem::create_symlink(folder["T_B03.jp2"], folder["T-processed.jpg"]);
  const TBandSet set = Jpeg2000BandSet(folder["T_B03.jp2"]);
  const std::string formed = FormedOutputName(TInputKind::Sentinel2Set, folder["T_B03.jp2"], set);
  EXPECT_EQ(FinalOutputName(formed, TPlainConversionSettings{}, InputsOf(set)), folder["T-processed-processed.jpg"]);
}

// An empty formed name means no output; neither the preset nor the inputs may turn it into a file
// name.
TEST(BandNaming, NothingToSaveStaysEmpty) {
  EXPECT_EQ(FinalOutputName("", WithPreset(true, "Coast"), {"/x/a.png"}), "");
}
