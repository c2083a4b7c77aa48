// orbicast-cli: its options, checked against the setup dialog's ranges, and
// its exit status as scripts see it.
#include "BandSetGenerator.h"
#include "CloudyScenes.h"
#include "command/CommandLineOptions.h"
#include "conversion/BandNaming.h"
#include "CommandRun.h"
#include "TestFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

using orbicast::ParseCommandLine;

namespace {

// Runs the command through the shell with its output thrown away and gives back its exit status.
// The arguments go in unquoted, so a path with a blank in it would be split in two. A shell that
// did not exit normally gives -1, which equals none of the statuses expected below.
int ExitStatusOf(const std::string& arguments) {
  const int status = std::system((std::string(ORBICAST_CLI) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Parsing alone is tested, no command is run. Except for the empty row and the lone "--gamma",
// each row names a file, so that the option is what gets refused and not the lack of an input.
TEST(OrbicastCommandLine, ValuesOutsideTheDialogsRangesAreRefused) {
  // The numbers lie just outside the ranges: 10800 is one above the highest Left, 199 one below
  // the lowest Right, 49 and 201 frame the gamma range of 50 to 200. Limits are given in per
  // mille, the lower from 1 to 499 and the upper from 501 to 999, which rules out 0 and 500. A
  // gamma of "1.4" fails because the option takes whole percent.
  const std::vector<std::vector<std::string>> refused = {
      {},                                   // no file
      {"--crop", "0,0,10980", "f"},          // three numbers
      {"--crop=0,0,10980", "f"},
      {"--crop", "10800,0,10980,10980", "f"},  // Left above 10799
      {"--crop", "0,0,199,10980", "f"},      // Right below 200
      {"--crop", "0,0,10980,x", "f"},
      {"--limits", "0,999", "f"},
      {"--limits", "5,500", "f"},
      {"--gamma", "49", "f"},
      {"--gamma", "201", "f"},
      {"--gamma", "1.4", "f"},
      {"--quality", "best", "f"},
      {"--gamma"},  // no value
      {"--unknown", "f"},
  };
  for (const auto& arguments : refused) EXPECT_THROW(ParseCommandLine(arguments), std::invalid_argument);
}

TEST(OrbicastCommandLine, OptionsBecomeSettings) {
  // Left 9000 above Right 3000 is accepted, because each number is checked against its own range
  // only; the pair is put in order when the region is read, giving 3000 to 9000.
  const auto commandLine = ParseCommandLine({"--crop", "9000,10,3000,700", "--limits", "1,501", "--gamma", "200",
                                             "--quality", "normal", "--preset-in-name", "-q", "a_B03.jp2", "b.png"});
  orbicast::TPlainConversionSettings settings;
  orbicast::ApplyCommandLine(commandLine, settings.Values);
  EXPECT_EQ(commandLine.files, (std::vector<std::string>{"a_B03.jp2", "b.png"}));
  EXPECT_EQ(settings.CropRegion(), (orbicast::TCropRegion{3000, 10, 9000, 700}));
  // Per mille become percent, so 1 gives 0.1 and 501 gives 50.1; a gamma of 200 percent gives 2.0.
  EXPECT_FLOAT_EQ(settings.HistLowPercent(), 0.1f);
  EXPECT_FLOAT_EQ(settings.HistHighPercent(), 50.1f);
  EXPECT_FLOAT_EQ(settings.Gamma(), 2.0f);
  EXPECT_EQ(settings.JPEGSaveQuality(), 2);
  EXPECT_TRUE(settings.PresetNameInSavedFileName());
  // Being quiet concerns the command and not the conversion, so it stays in the parsed command
  // line and is not looked for in the settings.
  EXPECT_TRUE(commandLine.quiet);
  EXPECT_TRUE(settings.WriteMapPosition()) << "on unless switched off";
}

TEST(OrbicastCommandLine, NoGeorefSwitchesTheMapPositionOffOverSavedSettings) {
  orbicast::TSettingValues saved;
  // Set by hand, so that the false below can only come from the switch and not from a default.
  saved.WriteMapPosition = true;
  orbicast::ApplyCommandLine(ParseCommandLine({"--no-georef", "a_B03.jp2"}), saved);
  EXPECT_FALSE(saved.WriteMapPosition);
}

TEST(OrbicastCommandLine, NoCloudMaskSwitchesCloudsOutOfTheLimitsOffOverSavedSettings) {
  orbicast::TPlainConversionSettings settings;
  EXPECT_TRUE(settings.LeaveCloudsOut()) << "on unless switched off";
  // A command line without the switch has to leave the value alone. The same settings then take
  // the switch, as saved settings would.
  orbicast::ApplyCommandLine(ParseCommandLine({"a_B03.jp2"}), settings.Values);
  EXPECT_TRUE(settings.LeaveCloudsOut());
  orbicast::ApplyCommandLine(ParseCommandLine({"--no-cloud-mask", "a_B03.jp2"}), settings.Values);
  EXPECT_FALSE(settings.LeaveCloudsOut());
  EXPECT_NE(orbicast::OrbicastCliUsage().find("--no-cloud-mask"), std::string::npos);
}

// On standard output the line with the share follows the last limits line;
// -q keeps both back; --no-cloud-mask gives the plain limits and no line; a
// mask that cannot be used is warned about on standard error, under -q too.
TEST(OrbicastCommandLine, TheCloudsLineAndItsSwitch) {
  // The first run saves beside the bands; the others get folders of their own, because the JPEG
  // has the same name each time and the copies are compared below.
  TestFolder folder, plain, quiet;
  // The mask measures 300 x 240 and the bands twice that, 600 x 480. The expected limits leave 0
  // to 65535 only when more than 65536 non-zero samples are kept, so a much smaller scene would
  // not show the effect of the mask.
  const cloudy::Scene scene = cloudy::WriteLevel2AScene(folder / "IMG_DATA");
  const std::string limits = scene.LimitsLine(scene.Whole());
  const std::string clouds = "Clouds left out of the limits: " + std::to_string(scene.Share(scene.Whole())) +
                             " % of the picture (T33XWJ_20220413T150759_SCL_20m.jp2)";
  // Only the red band is named; the other two bands and the mask in the sibling folder have to be
  // found from its path.
  const CommandResult masked = RunCommand({ORBICAST_CLI, scene.red});
  ASSERT_EQ(masked.exitCode, 0) << masked.err;
  // Searching for both lines as one string also proves that nothing is printed between them.
  EXPECT_NE(masked.out.find(limits + "\n" + clouds + "\n"), std::string::npos) << masked.out;
  EXPECT_EQ(masked.err, "");

  const CommandResult silent = RunCommand({ORBICAST_CLI, "-q", "--output-dir", quiet.path(), scene.red});
  ASSERT_EQ(silent.exitCode, 0) << silent.err;
  EXPECT_EQ(silent.out, "");

  const CommandResult off = RunCommand({ORBICAST_CLI, "--no-cloud-mask", "--output-dir", plain.path(), scene.red});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(off.out.find("Clouds"), std::string::npos) << off.out;
  EXPECT_EQ(off.out.find(limits), std::string::npos) << "the masked limits without the mask";
  const std::string jpeg = "T33XWJ_20220413T150759_10m-processed.jpg";
  const std::string plainJpeg = ReadWholeFile(plain / jpeg);
  EXPECT_NE(plainJpeg, ReadWholeFile(folder / ("IMG_DATA/R10m/" + jpeg)));
  // Being quiet changes what is printed and not the picture: both files must agree byte for byte.
  EXPECT_EQ(ReadWholeFile(quiet / jpeg), ReadWholeFile(folder / ("IMG_DATA/R10m/" + jpeg)));

  // Replaces the mask with one that does not fit: 600 / 100 is 6 but 480 / 100 is 4.8, so there is
  // no common whole number of band pixels per mask pixel.
  fixtures::WriteMaskJp2(scene.maskFile, fixtures::MakeSceneClasses(100, 100));
  // Saves under the same name in the same folder as the run without a mask, whose bytes were read
  // into plainJpeg beforehand.
  const CommandResult unused = RunCommand({ORBICAST_CLI, "-q", "--output-dir", plain.path(), scene.red});
  ASSERT_EQ(unused.exitCode, 0) << unused.err;
  EXPECT_EQ(unused.out, "");
  EXPECT_NE(unused.err.find("Cloud mask not used: the bands measure 600 x 480 pixels"), std::string::npos)
      << unused.err;
  EXPECT_EQ(ReadWholeFile(plain / jpeg), plainJpeg) << "the plain limits";
}

// The three statuses: 0 when everything asked for was done, 1 when a file could not be converted,
// 2 when the command line itself is refused, here for a gamma above 200.
TEST(OrbicastCommandLine, ExitStatusTellsWhetherEveryFileWasConverted) {
  TestFolder folder;
  const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"});
  EXPECT_EQ(ExitStatusOf("--help"), 0);
  EXPECT_EQ(ExitStatusOf("--gamma 300 " + bands[0]), 2);
  EXPECT_EQ(ExitStatusOf(bands[0]), 0);
  // One good file does not make up for a missing one. The / binds tighter than the +, so folder
  // and name are joined before the blank and the first path go in front.
  EXPECT_EQ(ExitStatusOf(bands[0] + " " + folder / "missing_B03.jp2"), 1);
  EXPECT_TRUE(std::filesystem::exists(folder / "T30VVH_20190101T112451-processed.jpg"));
}

TEST(OrbicastCommandLine, ValuesFollowTheirOptionAfterABlankOrAnEqualsSign) {
  const auto apart = ParseCommandLine({"--crop", "20,30,260,230", "--gamma", "90", "--log", "run.log", "a_B03.jp2"});
  const auto joined = ParseCommandLine({"--crop=20,30,260,230", "--gamma=90", "--log=run.log", "a_B03.jp2"});
  EXPECT_EQ(joined.crop, apart.crop);
  EXPECT_EQ(joined.gammaPercent, apart.gammaPercent);
  EXPECT_EQ(joined.logFile, apart.logFile);
  // Equal file lists show that each value was taken by its option: a "90" left over from the
  // separate form would turn up here as a file.
  EXPECT_EQ(joined.files, apart.files);
}

TEST(OrbicastCommandLine, BothFormsOfTheCropGiveTheSameCroppedJpeg) {
  TestFolder folder, apart, joined;
  const auto bands = fixtures::WriteBandSet(folder.path(), 300, 250, {"B02", "B03", "B04"});
  const std::string name = "T30VVH_20190101T112451-processed.jpg";
  // The region is 260 - 20 = 240 pixels wide and 230 - 30 = 200 high, inside bands of 300 x 250.
  // The output folder is given in both forms as well.
  const CommandResult first =
      RunCommand({ORBICAST_CLI, "--crop", "20,30,260,230", "--output-dir", apart.path(), bands[0]});
  const CommandResult second =
      RunCommand({ORBICAST_CLI, "--crop=20,30,260,230", "--output-dir=" + joined.path(), bands[0]});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(ReadWholeFile(joined / name), ReadWholeFile(apart / name));
  // Equal files alone would also result if both runs ignored the crop, so the size is checked too.
  // The bitmap belongs to the test and has to be unloaded.
  FIBITMAP* picture = FreeImage_Load(FIF_JPEG, (joined / name).c_str(), 0);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(picture), 240u);
  EXPECT_EQ(FreeImage_GetHeight(picture), 200u);
  FreeImage_Unload(picture);
}

// The window sends the user to its log; the command prints the reasons, and
// names no log that was not asked for.
TEST(OrbicastCommandLine, AFailedSetIsToldWithItsReasonsWithOrWithoutALog) {
  TestFolder folder;
  // The red band, B04, is left out, so the set fails although the file named on the command line
  // exists.
  const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03"});
  const std::string missing = folder / "T30VVH_20190101T112451_B04.jp2";
  for (const bool logged : {false, true}) {
    std::vector<std::string> arguments{ORBICAST_CLI, bands[0]};
    // Inserted behind the program's path, which must stay first, and before the input.
    if (logged) arguments.insert(arguments.begin() + 1, {"--log", folder / "run.log"});
    const CommandResult result = RunCommand(arguments);
    EXPECT_EQ(result.exitCode, 1) << logged;
    EXPECT_NE(result.err.find("Failed to process file: " + bands[0]), std::string::npos) << result.err;
    // Standard error gives the reason with the full path of the missing band, whether or not a log
    // is written.
    EXPECT_NE(result.err.find(missing + ": Red channel: "), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Failed"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("see log"), std::string::npos) << result.err;
  }
  // The log keeps its own line, without the path.
  EXPECT_NE(ReadWholeFile(folder / "run.log").find("  Red channel: no such file"), std::string::npos);
}

// A NUL inside a formed name cuts it short on disk, so every name formed
// from it means the input itself: the search for a free name gives up with
// a reason instead of lengthening the name for ever.
TEST(OrbicastCommandLine, AnOutputNameThatKeepsNamingAnInputFailsInsteadOfLooping) {
  const TestFolder folder;
  const std::string input = folder.WriteText("scene", "x");
  const orbicast::TPlainConversionSettings settings;
  // The NUL is added as a string of length one, since a "\0" literal would end at once and add
  // nothing. File functions read the result only up to the NUL, as the path of the input.
  EXPECT_THROW(orbicast::FinalOutputName(input + std::string(1, '\0') + "x-processed.jpg", settings, {input}),
               std::runtime_error);
  // The counterpart: a name that means no input comes back unchanged.
  EXPECT_EQ(orbicast::FinalOutputName(folder / "scene-processed.jpg", settings, {input}),
            folder / "scene-processed.jpg");
}
