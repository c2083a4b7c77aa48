// Every file of the shared test data's good/ and bad/ folders through
// Orbicast's and Trimerge's headless commands, each run in a process of its
// own with a time and a memory limit, as a single picture and as the three
// band files of a set. No run may crash, pass the time limit, go over
// 1.5 GB, write over an input or leave a partial file; every file ends
// converted (a readable output) or refused with a message. The outcome of
// every file is printed as a table (and written to $QUILLMARK_CORPUS_TABLES
// when that names a folder).
#include "BoundedRun.h"
#include "ProductGenerator.h"
#include "TestFolder.h"
#include "geo/SideFiles.h"
#include "image/ImageFile.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

#ifdef QUILLMARK_SANITIZED
// Sanitizers slow a program several times and reserve terabytes of address
// space: the hang limit stretches and no address-space limit can apply.
constexpr double kSeconds = 30;
constexpr std::uint64_t kAddressSpace = 0;
#else
constexpr double kSeconds = 10;
constexpr std::uint64_t kAddressSpace = std::uint64_t{3} << 30;
#endif
constexpr std::uint64_t kPeakLimit = std::uint64_t{1536} << 20;  // 1.5 GB
const bool kQuiet = (kel::QuietImageLibraries(), true);  // reading outputs back, libtiff talks

enum class TProgram { Orbicast, Trimerge };
enum class TNaming { Picture, BandFiles, ProductZip };

struct TMode {
  const char* title;
  const char* table;  // file name of its table
  TProgram program;
  TNaming naming;
};

const TMode kOrbicastPicture{"Orbicast, each file as a single picture", "orbicast-picture", TProgram::Orbicast,
                             TNaming::Picture};
const TMode kOrbicastBands{"Orbicast, each file as the three band files of a set", "orbicast-bands",
                           TProgram::Orbicast, TNaming::BandFiles};
const TMode kOrbicastProduct{"Orbicast, each file as the three bands inside a product zip", "orbicast-product",
                              TProgram::Orbicast, TNaming::ProductZip};
const TMode kTrimergeProduct{"Trimerge, each file as the three bands inside a product zip", "trimerge-product",
                              TProgram::Trimerge, TNaming::ProductZip};
const TMode kTrimergePicture{"Trimerge, each file as a single picture", "trimerge-picture", TProgram::Trimerge,
                             TNaming::Picture};
const TMode kTrimergeBands{"Trimerge, each file as the three band files of a set", "trimerge-bands",
                           TProgram::Trimerge, TNaming::BandFiles};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Every file under good/ and bad/, by its path below the test data folder.
std::vector<std::string> CorpusFiles(const std::string& root) {
  std::vector<std::string> files;
  for (const char* folder : {"bad", "good"})
    for (const auto& entry : fs::recursive_directory_iterator(root + "/" + folder))
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

bool IsTiffName(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
  return extension == ".tif" || extension == ".tiff";
}

// The names the file is copied under, the one given to the program first:
// its own extension as a picture; a set's names by the programs' naming
// rules, TIFF names for Orbicast's TIFF sets, Sentinel-2 names otherwise.
std::vector<std::string> InputNames(const TMode& mode, const std::string& source) {
  if (mode.naming == TNaming::ProductZip) return {"product.zip"};
  if (mode.naming == TNaming::Picture) return {"picture" + fs::path(source).extension().string()};
  if (mode.program == TProgram::Orbicast && IsTiffName(source)) return {"scene_B4.tif", "scene_B3.tif", "scene_B2.tif"};
  const std::string tile = "T19UDP_20170729T150000";
  return {tile + "_B04.jp2", tile + "_B03.jp2", tile + "_B02.jp2"};
}

std::vector<std::string> Command(const TMode& mode, const TestFolder& folder, const std::string& input) {
  if (mode.program == TProgram::Orbicast) return {ORBICAST_CLI, "--log", folder / "run.log", input};
  return {TRIMERGE_CLI, "--tiff", input};
}

struct TOutcome {
  bool converted = false;
  std::string message;  // what the user is told, for a refusal
  double seconds = 0;
  std::uint64_t peakBytes = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The log line that names the failed stage and its reason, time stamp cut.
std::string FailedStage(const std::string& log) {
  std::string fallback;
  for (const std::string& line : Lines(log)) {
    const auto gap = line.find("  ");
    const std::string text = gap == std::string::npos ? line : line.substr(gap + 2);
    if (Contains(text, "channel: ") || Contains(text, "Picture, failed") || Contains(text, " measures ")) return text;
    if (fallback.empty() && Contains(text, "failed")) fallback = text;
  }
  return fallback;
}

// The window's status text with the stage its log names; the command prints
// that failure as "Failed to process file: " and the file.
std::string OrbicastMessage(const std::string& output, const std::string& log) {
  if (Contains(output, "Failed to process file: ")) return "Failed to process file, see log: " + FailedStage(log);
  for (const std::string& line : Lines(output))
    if (line.rfind("Not a JPEG 2000, PNG or TIFF file", 0) == 0 || line.rfind("No such file", 0) == 0) return line;
  return "";
}

// Trimerge's first error message with the reason printed under it, else its
// last word on the set.
std::string TrimergeMessage(const std::string& output) {
  const auto lines = Lines(output);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Error", 0) != 0) continue;
    const bool reason = i + 1 < lines.size() && lines[i + 1].rfind("  ", 0) == 0;
    return lines[i] + (reason ? ":" + lines[i + 1].substr(1) : "");
  }
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (!line->empty()) return *line;
  return "";
}

std::string Without(std::string text, const std::string& part) {
  for (auto at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part))
    text.erase(at, part.size());
  return text;
}

// Files in the folder that the run made, the event log aside.
std::vector<std::string> NewFiles(const TestFolder& folder, const std::vector<std::string>& inputs) {
  std::vector<std::string> made;
  for (const std::string& name : folder.Names())
    if (name != "run.log" && std::find(inputs.begin(), inputs.end(), name) == inputs.end()) made.push_back(name);
  return made;
}

// The new files less the side files that give `output` its map position
// (an input that lies on a map, such as a Landsat band, gets them).
std::vector<std::string> WithoutSideFilesOf(std::vector<std::string> made) {
  for (const std::string& output : std::vector<std::string>(made))
    for (const std::string& side : {kel::WorldFileNameOf(output), kel::AuxXmlNameOf(output)})
      made.erase(std::remove(made.begin(), made.end(), side), made.end());
  return made;
}

bool IsReadableOutput(const TMode& mode, const std::string& path) {
  const FREE_IMAGE_FORMAT format = mode.program == TProgram::Orbicast ? FIF_JPEG : FIF_TIFF;
  FIBITMAP* image = FreeImage_Load(format, path.c_str(), 0);
  const bool readable = image && FreeImage_GetWidth(image) > 0;
  if (image) FreeImage_Unload(image);
  return readable;
}

// A real Level-2A product's layout with `source` as its B02, B03 and B04,
// zipped (stored, as the bands of downloads are) to `zip`.
void WriteProductZip(const std::string& source, const std::string& zip) {
  const TestFolder work;
  const std::string safe = fixtures::WriteProduct(
      work.path(),
      Environment("QUILLMARK_TEST_FILES") +
          "/products/S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE/MTD_MSIL2A.xml",
      4, 4, {"B02", "B03", "B04"});
  for (const std::string& band : fixtures::ProductBandFiles(safe, {"B02", "B03", "B04"}))
    fs::copy_file(source, band, fs::copy_options::overwrite_existing);
  fixtures::ZipFolder(safe, zip, fixtures::ZipCompression::Stored);
}

// Runs one file in one mode and checks everything a run must keep to.
TOutcome RunCase(const TMode& mode, const std::string& source, const std::string& label) {
  const TestFolder folder;
  const std::vector<std::string> inputs = InputNames(mode, source);
  if (mode.naming == TNaming::ProductZip) WriteProductZip(source, folder / inputs.front());
  else
    for (const std::string& name : inputs) fs::copy_file(source, folder / name);
  const std::string original = ReadWholeFile(folder / inputs.front());
  const TestFolder scratch;
  const TRunResult run = RunBounded(Command(mode, folder, folder / inputs.front()), {kSeconds, kAddressSpace},
                                    scratch / "output.txt");
  const std::string what = std::string(mode.title) + ": " + label;

  EXPECT_TRUE(run.Started) << what;
  EXPECT_FALSE(run.TimedOut) << what << ": still running after " << kSeconds << " s";
  EXPECT_EQ(run.Signal, 0) << what << ": crashed\n" << run.Output;
  EXPECT_TRUE(run.Exited(0) || run.Exited(1)) << what << ": exit status " << run.ExitCode << "\n" << run.Output;
  EXPECT_LE(run.PeakBytes, kPeakLimit) << what << ": peak memory";
  for (const std::string& name : inputs) EXPECT_EQ(ReadWholeFile(folder / name), original) << what << ": input " << name;

  TOutcome outcome;
  outcome.converted = run.Exited(0);
  outcome.seconds = run.Seconds;
  outcome.peakBytes = run.PeakBytes;
  const auto made = NewFiles(folder, inputs);
  if (outcome.converted) {
    const auto outputs = WithoutSideFilesOf(made);
    EXPECT_EQ(outputs.size(), 1u) << what << ": one output, its side files, and nothing else";
    EXPECT_TRUE(!outputs.empty() && IsReadableOutput(mode, folder / outputs.front())) << what << ": output unreadable";
    return outcome;
  }
  EXPECT_TRUE(made.empty()) << what << ": a refused file leaves nothing: " << (made.empty() ? "" : made.front());
  outcome.message = Without(mode.program == TProgram::Orbicast
                                ? OrbicastMessage(run.Output, ReadWholeFile(folder / "run.log"))
                                : TrimergeMessage(run.Output),
                            folder.path() + "/");
  EXPECT_FALSE(outcome.message.empty()) << what << ": refused without a message\n" << run.Output;
  const std::string noStage = "see log: ";
  EXPECT_FALSE(outcome.message.size() >= noStage.size() &&
               outcome.message.compare(outcome.message.size() - noStage.size(), noStage.size(), noStage) == 0)
      << what << ": the log names no failed stage";
  return outcome;
}

std::string Cell(const TOutcome& outcome) {
  std::string text = outcome.converted ? "converted" : "refused: " + outcome.message;
  std::replace(text.begin(), text.end(), '|', '/');
  return text.size() > 160 ? text.substr(0, 157) + "..." : text;
}

// The table of one mode: a line per file, then the count of each outcome,
// the longest run and the largest peak.
std::string Table(const TMode& mode, const std::vector<std::pair<std::string, TOutcome>>& rows) {
  std::ostringstream table;
  std::map<std::string, int> counts;
  double slowest = 0;
  std::uint64_t largest = 0;
  table << "## " << mode.title << "\n\n| file | outcome |\n|---|---|\n";
  for (const auto& [file, outcome] : rows) {
    table << "| `" << file << "` | " << Cell(outcome) << " |\n";
    ++counts[(file.rfind("bad/", 0) == 0 ? "bad, " : "good, ") + std::string(outcome.converted ? "converted" : "refused")];
    slowest = std::max(slowest, outcome.seconds);
    largest = std::max(largest, outcome.peakBytes);
  }
  table << "\n";
  for (const auto& [kind, count] : counts) table << "- " << kind << ": " << count << "\n";
  table << "- crashes: 0, runs over the time limit: 0 (both fail the test)\n";
  table << "- longest run: " << std::fixed << std::setprecision(1) << slowest << " s; largest peak memory: "
        << (largest >> 20) << " MB\n\n";
  return table.str();
}

void RunCorpus(const TMode& mode) {
  const std::string root = Environment("QUILLMARK_TESTDATA");
  if (root.empty() || !fs::is_directory(root + "/bad") || !fs::is_directory(root + "/good"))
    GTEST_SKIP() << "The shared test data (good/ and bad/) is not at \"" << root
                 << "\": set QUILLMARK_TESTDATA to its folder to run the corpus";
  std::vector<std::pair<std::string, TOutcome>> rows;
  for (const std::string& file : CorpusFiles(root)) rows.emplace_back(file, RunCase(mode, root + "/" + file, file));
  const std::string table = Table(mode, rows);
  std::cout << table;
  const std::string folder = Environment("QUILLMARK_CORPUS_TABLES");
  if (!folder.empty()) std::ofstream(folder + "/" + mode.table + ".md") << table;
}

}  // namespace

TEST(Corpus, OrbicastPictures) { RunCorpus(kOrbicastPicture); }
TEST(Corpus, OrbicastBandFiles) { RunCorpus(kOrbicastBands); }
TEST(Corpus, TrimergePictures) { RunCorpus(kTrimergePicture); }
TEST(Corpus, TrimergeBandFiles) { RunCorpus(kTrimergeBands); }
TEST(Corpus, OrbicastProductZips) { RunCorpus(kOrbicastProduct); }
TEST(Corpus, TrimergeProductZips) { RunCorpus(kTrimergeProduct); }

// The same runs on files that convert, so that a harness which saw nothing
// but refusals could not pass unnoticed.
TEST(Corpus, RealBandsAndPicturesConvertUnderTheSameLimits) {
  const std::string band = Environment("QUILLMARK_SAMPLES") + "/19UDP_20170729_preview_B04.jp2";
  const std::string tiff = Environment("QUILLMARK_TEST_FILES") + "/l8_B2.tif";
  const struct {
    const TMode& mode;
    std::string source;
    bool converted;
  } cases[] = {
      {kOrbicastPicture, band, true},  {kOrbicastBands, band, true},   {kTrimergeBands, band, true},
      {kOrbicastPicture, tiff, true},  {kOrbicastBands, tiff, true},   {kTrimergePicture, band, false},
      {kOrbicastProduct, band, true},  {kTrimergeProduct, band, true},
  };
  for (const auto& c : cases) {
    const TOutcome outcome = RunCase(c.mode, c.source, c.source);
    EXPECT_EQ(outcome.converted, c.converted) << c.mode.title << ": " << c.source << ": " << outcome.message;
  }
}
