// Products as hostile or awkward inputs to both headless commands: metadata
// far too large to be real, product paths given relatively from inside the
// product, and zip members that would unpack to far more than their image.
// Each run in a process of its own, under time and memory limits.
#include "BandSetGenerator.h"
#include "HostileRuns.h"
#include "ProductGenerator.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using hostile::Holds;
using hostile::Launch;
using hostile::Told;

namespace {

struct TCommand {
  const char* what;
  std::vector<std::string> options;  // the program and its options, before the file
  std::string output;                // a Level-2A product's output
};

const TCommand kCommands[] = {
    {"orbicast-cli", {ORBICAST_CLI}, hostile::kLevel2AJpeg},
    {"trimerge-cli --png", {TRIMERGE_CLI, "--png"}, hostile::kLevel2APng},
};

std::vector<std::string> CommandOf(const TCommand& command, const std::string& file,
                                   const std::vector<std::string>& more = {}) {
  std::vector<std::string> arguments = command.options;
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.push_back(file);
  return arguments;
}

// Bytes that deflate to about a quarter: four symbols, drawn at random.
std::string FourSymbols(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = "ACGT"[random() % 4];
  return bytes;
}

// Bytes that deflate to some 1/300: zeros, one random byte in 1024.
std::string MostlyZeros(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 1024) bytes[i] = static_cast<char>(random() | 1);
  return bytes;
}

std::uint64_t PackedSizeOf(const std::string& zip, const std::string& entryEnd) {
  int error = 0;
  zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error);
  std::uint64_t packed = 0;
  for (zip_int64_t i = 0; archive && i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0 &&
        std::string(stat.name).size() >= entryEnd.size() &&
        std::string(stat.name).compare(std::string(stat.name).size() - entryEnd.size(), entryEnd.size(), entryEnd) == 0)
      packed = stat.comp_size;
  }
  if (archive) zip_discard(archive);
  return packed;
}

}  // namespace

// A metadata file hundreds of megabytes long is refused for its size before
// it is read, by both commands, with and without --skip-existing (which
// looks for the outputs before converting), and nothing escapes as an abort.
TEST(HugeMetadata, IsRefusedBeforeItIsRead) {
  TestFolder folder;
  const std::string safe = folder / "S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE";
  WriteFile(safe + "/MTD_MSIL2A.xml", "");
  fs::resize_file(safe + "/MTD_MSIL2A.xml", std::uintmax_t{300} << 20);  // sparse: no disk space taken
  TRunLimits limits = hostile::kLimits;
  if (limits.AddressSpace) limits.AddressSpace = 600000000;
  for (const TCommand& command : kCommands) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--skip-existing"}}) {
      SCOPED_TRACE(std::string(command.what) + (options.empty() ? "" : " --skip-existing"));
      for (const std::string& given : {safe, safe + "/MTD_MSIL2A.xml"}) {
        const TRunResult run = Launch(CommandOf(command, given, options), {}, limits);
        EXPECT_TRUE(run.Exited(1)) << Told(run);
        EXPECT_TRUE(Holds(run.Errors, "too large")) << Told(run);
        if (hostile::kMemoryMeasured) {
          EXPECT_LT(run.PeakBytes, std::uint64_t{250} << 20) << Told(run);
        }
      }
    }
  }
}

// A product named from inside it (its metadata file, ".", "..") is read as
// the same product, and its outputs go beside its folder, never into it.
TEST(RelativeProductPaths, FindTheBandsAndWriteBesideTheProduct) {
  TestFolder folder;
  const std::string safe = fixtures::WriteProduct(folder.path(), hostile::Level2AMetadata(), 8, 8, {"B02", "B03", "B04"});
  const struct {
    std::string folder, given;
  } cases[] = {
      {safe, "MTD_MSIL2A.xml"},
      {safe, "./MTD_MSIL2A.xml"},
      {safe, "."},
      {safe, "./"},
      {safe + "/GRANULE", ".."},
      {safe + "/GRANULE", "../MTD_MSIL2A.xml"},
      {folder.path(), fs::path(safe).filename().string()},
  };
  const std::string product = FileTreeSnapshot(safe);
  for (const TCommand& command : kCommands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.what) + " " + c.given + " in " + c.folder);
      const TRunResult run = Launch(CommandOf(command, c.given), c.folder);
      EXPECT_TRUE(run.Exited(0)) << Told(run);
      EXPECT_TRUE(fs::is_regular_file(folder / command.output)) << "beside the product\n" << Told(run);
      EXPECT_EQ(FileTreeSnapshot(safe), product) << "nothing written inside the product";
      fs::remove(folder / command.output);
    }
  }
}

// A deflated band that would unpack to more than its image can need, or to
// more than 100 times its packed size, is refused with the reason before it
// is inflated; the run's memory stays far below what it claims.
TEST(ZipMemberBombs, AreRefusedBeforeTheyAreInflated) {
  const struct {
    const char* what;
    std::string padding;  // after a real 64 x 64 band file
    const char* reason;
  } cases[] = {
      {"four times its 64 x 64 image and more", FourSymbols(std::size_t{12} << 20, 7), "more than its image"},
      {"over 100 times its packed size", MostlyZeros(std::size_t{160} << 20, 11), "times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    const std::string safe = fixtures::WriteProduct(folder.path(), hostile::Level2AMetadata(), 64, 64, {"B02", "B03", "B04"});
    const std::string red = fixtures::ProductBandFiles(safe, {"B04"}).front();
    std::ofstream(red, std::ios::binary | std::ios::app) << c.padding;
    const std::string zip = fixtures::ZipFolder(safe, folder / "product.zip", fixtures::ZipCompression::Deflated);
    fs::remove_all(safe);
    const std::uint64_t packed = PackedSizeOf(zip, "_B04_10m.jp2");
    ASSERT_GT(packed, 0u);
    if (Holds(c.reason, "times")) {
      // Today's zip-bomb rule (1000 times) lets it through; the band's must not.
      ASSERT_GT(c.padding.size() / packed, 100u);
      ASSERT_LT(c.padding.size() / packed, 1000u);
    }
    for (const TCommand& command : kCommands) {
      SCOPED_TRACE(command.what);
      const TRunResult run = Launch(CommandOf(command, zip));
      EXPECT_TRUE(run.Exited(1)) << Told(run);
      EXPECT_TRUE(Holds(run.Errors, "_B04_10m.jp2") && Holds(run.Errors, c.reason)) << Told(run);
      EXPECT_FALSE(fs::exists(folder / command.output));
      if (hostile::kMemoryMeasured) {
        EXPECT_LT(run.PeakBytes, std::uint64_t{200} << 20) << Told(run);
      }
    }
  }
}
