// What orbicast-cli and trimerge-cli share as command-line tools: --version,
// usage errors, standard output for progress and standard error for
// failures, byte-exact file names, --output-dir, --skip-existing, and two
// processes writing the same output at once. Each case runs on both.
#include "BandSetGenerator.h"
#include "CommandRun.h"
#include "ImageReadBack.h"
#include "TestFolder.h"
#include "image/ImageFile.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// The comma operator runs the call while the program's globals are set up, before any test; the
// value true is only there to have something to initialise.
const bool kQuiet = (kel::QuietImageLibraries(), true);  // reading outputs back, libtiff talks
const std::string kTile = "T30VVH_20190101T112451";

// One row per tool, filled by position in kCommands, so a new field has to be added to each row in
// the same place.
struct Command {
  const char* name;
  std::string program;
  // Arguments() puts these in front of what a test passes, so a test's own options come later on
  // the command line.
  std::vector<std::string> options;  // before the files
  const char* outputEnding;          // after the tile's name
  const char* secondBand;            // gives the same output as B02
  // Tells whether the output decodes and has the given size; false, not an exception, for a file
  // it cannot read.
  bool (*readable)(const std::string& path, int width, int height);
};

bool JpegOfSize(const std::string& path, int width, int height) {
  FIBITMAP* image = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
  // FreeImage_Load gives null for a file it cannot decode, and the && keeps the size calls away
  // from that null.
  const bool ok = image && static_cast<int>(FreeImage_GetWidth(image)) == width &&
                  static_cast<int>(FreeImage_GetHeight(image)) == height;
  if (image) FreeImage_Unload(image);
  return ok;
}

bool TiffOfSize(const std::string& path, int width, int height) {
  try {
    const auto image = readback::ReadTiff(path);
    // Three samples for each pixel: a 24 x 16 picture must hold 1152. The cast comes first so that
    // the product is computed in size_t, not int.
    return image.width == width && image.height == height && image.samples.size() == size_t(width) * height * 3;
  } catch (const std::runtime_error&) {
    // A reader that throws becomes a plain false, so the calling test reports which tool failed
    // and goes on to the next.
    return false;
  }
}

const Command kCommands[] = {
    {"orbicast-cli", ORBICAST_CLI, {}, "-processed.jpg", "B03", JpegOfSize},
    {"trimerge-cli", TRIMERGE_CLI, {"--tiff"}, "_48.tif", "B04", TiffOfSize},
};

// For trimerge-cli and {"-q", band} this gives the program, --tiff, -q and the band, in that
// order.
std::vector<std::string> Arguments(const Command& command, const std::vector<std::string>& more) {
  std::vector<std::string> arguments{command.program};
  arguments.insert(arguments.end(), command.options.begin(), command.options.end());
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::string Describe(const CommandResult& result) {
  return "exit " + std::to_string(result.exitCode) + "\nout: " + result.out + "\nerr: " + result.err;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The bare file names, sorted because tests compare them with a folder's Names() element by
// element. An empty `more` adds nothing; otherwise it is the one output expected beside the
// inputs.
std::vector<std::string> NamesOf(const std::vector<std::string>& paths, const std::string& more = "") {
  std::vector<std::string> names;
  for (const auto& path : paths) names.push_back(std::filesystem::path(path).filename());
  if (!more.empty()) names.push_back(more);
  return Sorted(names);
}

}  // namespace

TEST(BatchCommandLine, VersionIsTheProjectsFileVersion) {
  for (const Command& command : kCommands) {
    // Called without Arguments(), so --version is the only argument and trimerge-cli gets no
    // --tiff before it.
    const CommandResult result = RunCommand({command.program, "--version"});
    EXPECT_EQ(result.exitCode, 0) << command.name;
    EXPECT_EQ(result.out, std::string(command.name) + " " + QUILLMARK_FILE_VERSION + "\n") << command.name;
    EXPECT_EQ(result.err, "") << command.name;
  }
}

TEST(BatchCommandLine, UsageErrorsExitTwoWithTheMessageOnStandardError) {
  TestFolder folder;
  // Only B02 exists. A run that wrongly accepted its arguments would meet an incomplete set and
  // exit 1, so it could not pass for the usage error's 2.
  const std::string band = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02"})[0];
  const struct {
    std::vector<std::string> arguments;
    // A fragment that standard error must contain, not the whole message; it also labels the case
    // when a check fails.
    const char* message;
  } cases[] = {
      {{}, "no FILE given"},
      {{"--bogus", band}, "bogus"},
      {{"--threads", "0", band}, "--threads"},
      {{"--threads=two", band}, "\"two\""},
      {{"--threads=-1", band}, "--threads"},
      {{band, "--threads"}, "--threads"},  // no value
      {{"--output-dir", folder / "missing", band}, "missing"},
  };
  for (const Command& command : kCommands) {
    for (const auto& c : cases) {
      const CommandResult result = RunCommand(Arguments(command, c.arguments));
      const std::string what = std::string(command.name) + " " + c.message;
      EXPECT_EQ(result.exitCode, 2) << what << "\n" << Describe(result);
      EXPECT_NE(result.err.find(c.message), std::string::npos) << what << "\n" << Describe(result);
      EXPECT_EQ(result.out, "") << what;
    }
  }
  // Checked once after all runs of both tools, since none may leave a file. The band was written
  // without naming a tile, so this also relies on the fixture's default tile being kTile.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{kTile + "_B02.jp2"}) << "nothing written";
}

TEST(BatchCommandLine, QuietRunOnAnIncompleteSetNamesTheMissingBandOnStandardErrorOnly) {
  for (const Command& command : kCommands) {
    TestFolder folder;
    // B03 is left out and B02 is the file given, so the tool has to work out the missing band's
    // path from the name of its neighbour.
    const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B04"}, kTile);
    const CommandResult result = RunCommand(Arguments(command, {"-q", bands[0]}));
    EXPECT_EQ(result.exitCode, 1) << command.name;
    EXPECT_EQ(result.out, "") << command.name;
    EXPECT_NE(result.err.find(folder / (kTile + "_B03.jp2")), std::string::npos) << command.name << "\n"
                                                                                << Describe(result);
    EXPECT_EQ(folder.Names(), NamesOf(bands)) << command.name << ": nothing written";
  }
}

TEST(BatchCommandLine, ProgressGoesToStandardOutputUnlessQuiet) {
  for (const Command& command : kCommands) {
    TestFolder folder;
    const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, kTile);
    const CommandResult loud = RunCommand(Arguments(command, {bands[0]}));
    // The second run finds the first one's output in place and, without --skip-existing, must
    // still succeed.
    const CommandResult quiet = RunCommand(Arguments(command, {"--quiet", bands[0]}));
    EXPECT_EQ(loud.exitCode, 0) << command.name << "\n" << Describe(loud);
    EXPECT_NE(loud.out, "") << command.name;
    EXPECT_EQ(loud.err, "") << command.name;
    EXPECT_EQ(quiet.exitCode, 0) << command.name << "\n" << Describe(quiet);
    EXPECT_EQ(quiet.out + quiet.err, "") << command.name;
  }
}

TEST(BatchCommandLine, AFileNameThatIsNotUTF8IsConverted) {
  // Neither \xff nor \xfe can occur in UTF-8, so the name only reaches the disk intact if the tool
  // carries its bytes through unchanged, on reading the bands and on naming the output.
  const std::string tile = "T\xff\xfe_20190101T112451";
  for (const Command& command : kCommands) {
    TestFolder folder;
    const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, tile);
    const CommandResult result = RunCommand(Arguments(command, {bands[0]}));
    EXPECT_EQ(result.exitCode, 0) << command.name << "\n" << Describe(result);
    EXPECT_TRUE(command.readable(folder / (tile + command.outputEnding), 24, 16)) << command.name;
  }
}

TEST(BatchCommandLine, OutputDirHoldsTheOutputUnderItsUsualName) {
  for (const Command& command : kCommands) {
    TestFolder folder, outputs;
    const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, kTile);
    const CommandResult result = RunCommand(Arguments(command, {"--output-dir", outputs.path(), bands[0]}));
    EXPECT_EQ(result.exitCode, 0) << command.name << "\n" << Describe(result);
    // Comparing the whole listing also rules out leftover lock or temporary files in the output
    // folder.
    EXPECT_EQ(outputs.Names(), std::vector<std::string>{kTile + command.outputEnding}) << command.name;
    EXPECT_TRUE(command.readable(outputs / (kTile + command.outputEnding), 24, 16)) << command.name;
    EXPECT_EQ(folder.Names(), NamesOf(bands)) << command.name << ": nothing beside the inputs";
  }
}

// The older output stays with --skip-existing; without it the same run
// replaces it, so the name checked was the output's own.
TEST(BatchCommandLine, SkipExistingLeavesAnExistingOutputAlone) {
  const std::string older = "an older output";
  for (const Command& command : kCommands) {
    for (const bool outputDir : {false, true}) {
      // Fresh folders for each of the four passes, because the second run replaces the older
      // output that the first run must find.
      TestFolder folder, outputs;
      const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, kTile);
      const TestFolder& target = outputDir ? outputs : folder;
      // The text is no picture, so readable() can only succeed later if the file was really
      // replaced.
      const std::string output = target.WriteText(kTile + command.outputEnding, older);
      std::vector<std::string> more{"--skip-existing", bands[0]};
      // Goes in front, which moves --skip-existing to second place; that is why it is searched for
      // below and not erased by position.
      if (outputDir) more.insert(more.begin(), "--output-dir=" + outputs.path());
      const std::string what = std::string(command.name) + (outputDir ? " with --output-dir" : "");

      const CommandResult skipped = RunCommand(Arguments(command, more));
      EXPECT_EQ(skipped.exitCode, 0) << what << "\n" << Describe(skipped);
      EXPECT_EQ(ReadWholeFile(output), older) << what;
      EXPECT_NE(skipped.out.find(output), std::string::npos) << what << ": says which output it left alone";
      EXPECT_EQ(skipped.err, "") << what;

      // The option is in the list on both paths here. Erasing what std::find returns would be
      // undefined if it were not.
      more.erase(std::find(more.begin(), more.end(), "--skip-existing"));
      EXPECT_EQ(RunCommand(Arguments(command, more)).exitCode, 0) << what;
      EXPECT_TRUE(command.readable(output, 24, 16)) << what << ": replaced without --skip-existing";
    }
  }
}

// Two bands of one set give one output name: the two runs take turns at
// writing it, both succeed, and only the inputs and one whole output remain.
TEST(BatchCommandLine, TwoProcessesConvertingOneSetAtOnceBothSucceed) {
  for (const Command& command : kCommands) {
    TestFolder folder;
    // Larger than the 24 x 16 used elsewhere, which gives the two runs more time to overlap;
    // nothing forces them to.
    const auto bands = fixtures::WriteBandSet(folder.path(), 600, 400, {"B02", "B03", "B04"}, kTile);
    const std::string second = folder / (kTile + "_" + command.secondBand + ".jp2");
    // Both processes are started before either is waited for. RunCommand here would finish the
    // first before the second began.
    RunningCommand first(Arguments(command, {"-q", bands[0]}));
    RunningCommand other(Arguments(command, {"-q", second}));
    const CommandResult firstResult = first.Wait(), otherResult = other.Wait();
    EXPECT_EQ(firstResult.exitCode, 0) << command.name << "\n" << Describe(firstResult);
    EXPECT_EQ(otherResult.exitCode, 0) << command.name << "\n" << Describe(otherResult);
    EXPECT_EQ(folder.Names(), NamesOf(bands, kTile + command.outputEnding)) << command.name << ": no stray file";
    EXPECT_TRUE(command.readable(folder / (kTile + command.outputEnding), 600, 400)) << command.name;
  }
}

// A folder where the lock file would go: the lock cannot be taken, and the
// save fails on standard error with that reason, writing nothing.
TEST(BatchCommandLine, AnOutputThatCannotBeLockedFailsWithTheReason) {
  for (const Command& command : kCommands) {
    TestFolder folder;
    const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, kTile);
    const std::string output = folder / (kTile + command.outputEnding);
    // The lock's name is a dot, the output's full name and .lock, in the output's own folder:
    // .T30VVH_20190101T112451_48.tif.lock for trimerge-cli.
    const std::string lock = folder / ("." + kTile + command.outputEnding + ".lock");
    std::filesystem::create_directory(lock);
    // Taken after the directory is made, so the listing includes it and the last check also shows
    // that the failed run did not remove it.
    const auto before = folder.Names();
    const CommandResult result = RunCommand(Arguments(command, {"-q", bands[0]}));
    EXPECT_EQ(result.exitCode, 1) << command.name;
    EXPECT_EQ(result.out, "") << command.name;
    EXPECT_NE(result.err.find("Error saving file: " + output), std::string::npos) << Describe(result);
    // The two leading spaces belong to the expected text: the reason stands indented under the
    // line that names the output.
    EXPECT_NE(result.err.find("  Cannot lock " + lock), std::string::npos) << Describe(result);
    EXPECT_EQ(folder.Names(), before) << command.name;
  }
}

TEST(BatchCommandLine, TrimergeWritesTheLastFormatGiven) {
  const struct {
    std::vector<std::string> options;
    const char* written;
  } cases[] = {{{"--png"}, "_48.png"}, {{"--png", "--tiff"}, "_48.tif"}, {{"--tiff", "--png"}, "_48.png"}};
  for (const auto& c : cases) {
    TestFolder folder;
    const auto bands = fixtures::WriteBandSet(folder.path(), 24, 16, {"B02", "B03", "B04"}, kTile);
    // Built by hand, since Arguments() would put --tiff before the options under test and the
    // --png case would no longer stand alone.
    std::vector<std::string> arguments{TRIMERGE_CLI};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(bands[0]);
    EXPECT_EQ(RunCommand(arguments).exitCode, 0) << c.written;
    // The inputs and one output, so with two formats given the earlier one must not be written as
    // well.
    EXPECT_EQ(folder.Names(), NamesOf(bands, kTile + c.written));
  }
}
