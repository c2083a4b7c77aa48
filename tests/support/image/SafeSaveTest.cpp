// Nothing is lost when an output is written: a failed, killed or disk-full
// write leaves the older file as it was and no partial file, and an input is
// never written over, whatever name leads to it.
#include "image/ImageFile.h"
#include "image/SafeSave.h"

#include "KillWhileWriting.h"
#include "SmallFileSystem.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Exercises SaveBesideThenRename, which hands a writer a temporary path and puts the result in the
// target's place only if the writer succeeds. Most tests put this text at the target, make the
// write fail in some way, and then check that the folder holds that one file with the same text.
// The failures range from a writer returning false to a killed process, a full disk and a file
// size limit. The rest cover protected inputs, permissions, error reasons and long names.
const std::string kOlder = "the older output, which must survive";
// The comma expression makes the call during static initialisation, before any test runs; the
// value only gives the call a place to stand.
const bool kQuiet = (kel::QuietImageLibraries(), true);  // the full disk makes libtiff complain

bool WriteBytes(const std::string& path, std::size_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string block(4096, 'n');
  // The last block is cut to what is left: 10000 bytes go out as 4096, 4096 and 1808. A failed
  // stream ends the loop early.
  for (std::size_t done = 0; done < count && out; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), count - done)));
  // Closing flushes what is still buffered, and a full disk may show only then, so the state is
  // read after it.
  out.close();
  return static_cast<bool>(out);
}

// A 48-bit picture of noise, which no compression makes much smaller.
kel::TDib NoiseImage(unsigned width, unsigned height) {
  kel::TDib image(FreeImage_AllocateT(FIT_RGB16, static_cast<int>(width), static_cast<int>(height)));
  std::mt19937 random(7);
  for (unsigned y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<WORD*>(FreeImage_GetScanLine(image.get(), static_cast<int>(y)));
    // Three 16-bit words per pixel, so 300 x 300 is 540,000 bytes before compression.
    for (unsigned i = 0; i < width * 3; ++i) row[i] = static_cast<WORD>(random());
  }
  return image;
}

// The folder holds the older output alone, unchanged.
void ExpectOnlyTheOlderFile(const TestFolder& folder, const std::string& name, const std::string& what) {
  EXPECT_EQ(folder.Names(), std::vector<std::string>{name}) << what;
  EXPECT_EQ(ReadWholeFile(folder / name), kOlder) << what;
}

}  // namespace

TEST(SafeSave, AnInputIsNeverWrittenOverWhateverNameLeadsToIt) {
  const TestFolder folder;
  const std::string input = folder.WriteText("band_B04.jp2", "input bytes");
  // A hard link is a second name for the same file and resolves to no other path, so comparing
  // paths, even resolved ones, would miss it.
  link(input.c_str(), (folder / "hard-link.jpg").c_str());
  symlink(input.c_str(), (folder / "symbolic-link.jpg").c_str());
  const struct {
    std::string target;
    bool written;
  } cases[] = {
      {input, false},
      {folder.path() + "/./band_B04.jp2", false},
      {folder / "hard-link.jpg", false},
      {folder / "symbolic-link.jpg", false},
      {folder / "other.jpg", true},
  };
  for (const auto& c : cases) {
    const bool written =
        kel::SaveBesideThenRename(c.target, [](const std::string& temp) { return WriteBytes(temp, 100); }, {input})
            .Saved;
    EXPECT_EQ(written, c.written) << c.target;
    EXPECT_EQ(ReadWholeFile(input), "input bytes") << c.target;
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"band_B04.jp2", "hard-link.jpg", "other.jpg", "symbolic-link.jpg"}));
}

TEST(SafeSave, AFailedWriteLeavesTheOlderFileAndNothingElse) {
  const struct {
    const char* what;
    std::function<bool(const std::string&)> write;
  } cases[] = {
      {"writer fails at once", [](const std::string&) { return false; }},
      {"writer fails halfway", [](const std::string& temp) { return WriteBytes(temp, 50000) && false; }},
      {"writer throws halfway",
       [](const std::string& temp) -> bool {
         // Leaves a real partial file behind before the throw, so there is something to clean up.
         WriteBytes(temp, 50000);
         throw std::runtime_error("halfway");
       }},
      {"image library fails",
       [](const std::string& temp) { return kel::SaveImageChecked(FIF_PNG, nullptr, temp, 0).Saved; }},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so that leftovers of one cannot be blamed on another.
    const TestFolder folder;
    const std::string target = folder.WriteText("out.jpg", kOlder);
    bool written = true;
    // The writer's exception may come through to the caller; it counts as a failed write, and the
    // folder must look the same either way.
    try {
      written = kel::SaveBesideThenRename(target, c.write).Saved;
    } catch (const std::runtime_error&) {
      written = false;
    }
    EXPECT_FALSE(written) << c.what;
    ExpectOnlyTheOlderFile(folder, "out.jpg", c.what);
  }
}

TEST(SafeSave, ANewFileReplacesTheOlderWithTheUsualPermissions) {
  const TestFolder folder;
  const std::string target = folder.WriteText("out.log", kOlder);
  // The mask is fixed so that the expected mode does not depend on the environment: 0666 without
  // 022 is 0644. It is put back before the first ASSERT, which could leave the test early.
  const mode_t mask = umask(022);
  const bool written =
      kel::SaveBesideThenRename(target, [](const std::string& temp) { return WriteBytes(temp, 10); }).Saved;
  umask(mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadWholeFile(target), "nnnnnnnnnn");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // A temporary file created with narrower rights, such as 0600, and renamed as it is would fail
  // here.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.log"});
}

TEST(SafeSave, AWriteKilledPartWayLeavesTheOlderFileAndNoPartialFile) {
  const kel::TDib image = NoiseImage(200, 100);
  const struct {
    const char* what;
    std::function<void(const std::string& temp, const std::function<void()>& dieHere)> write;
  } cases[] = {
      {"killed halfway through the bytes",
       [](const std::string& temp, const std::function<void()>& dieHere) {
         std::ofstream out(temp, std::ios::binary);
         // The flush moves the bytes out of the stream's buffer into the file, so that a partial
         // file exists when the process dies.
         out << std::string(30000, 'h') << std::flush;
         dieHere();
       }},
      {"killed with the whole image written, before it is named",
       [&image](const std::string& temp, const std::function<void()>& dieHere) {
         kel::SaveImageChecked(FIF_PNG, image.get(), temp, 0);
         // The writer has not returned yet, so the finished image has not taken the target's name.
         dieHere();
       }},
  };
  for (const auto& c : cases) {
    const TestFolder folder;
    const std::string target = folder.WriteText("out.png", kOlder);
    EXPECT_TRUE(KillWhileWriting([&](const std::function<void()>& dieHere) {
      kel::SaveBesideThenRename(target, [&](const std::string& temp) {
        c.write(temp, dieHere);
        return true;
      });
    })) << c.what;
    ExpectOnlyTheOlderFile(folder, "out.png", c.what);
  }
}

TEST(SafeSave, AFullFileSystemLeavesTheOlderFileAndNoPartialFile) {
  const SmallFileSystem disk(256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string target = disk.Folder().WriteText("out.png", kOlder);
  const kel::TDib image = NoiseImage(400, 400);  // about 1 MB as PNG, 4 times the room
  const struct {
    const char* what;
    std::function<bool(const std::string&)> write;
  } cases[] = {
      {"text", [](const std::string& temp) { return WriteBytes(temp, 1 << 20); }},
      {"PNG", [&image](const std::string& temp) { return kel::SaveImageChecked(FIF_PNG, image.get(), temp, 0).Saved; }},
      {"TIFF",
       [&image](const std::string& temp) { return kel::SaveImageChecked(FIF_TIFF, image.get(), temp, 0).Saved; }},
      {"JPEG", [](const std::string& temp) {
         const kel::TDib noise = NoiseImage(1000, 1000);
         const kel::TDib rgb(FreeImage_ConvertTo24Bits(noise.get()));
         return kel::SaveImageChecked(FIF_JPEG, rgb.get(), temp, JPEG_QUALITYSUPERB).Saved;
       }},
  };
  // The cases share one disk and one target, so the older file must survive all four, and space
  // kept by a failed write would count against the last write of 200 KB on 256 KB.
  for (const auto& c : cases) {
    EXPECT_FALSE(kel::SaveBesideThenRename(target, c.write)) << c.what;
    ExpectOnlyTheOlderFile(disk.Folder(), "out.png", c.what);
  }
  // The room is all there again: a file that fits is written.
  EXPECT_TRUE(kel::SaveBesideThenRename(target, [](const std::string& temp) { return WriteBytes(temp, 200 * 1024); }));
}

TEST(SafeSave, AFileSizeLimitFailsTheWriteLikeAFullDisk) {
  const TestFolder folder;
  const std::string target = folder.WriteText("out.tif", kOlder);
  const kel::TDib image = NoiseImage(300, 300);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The limit and the ignored signal stay in the child, so the tests that follow are not affected.
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // writes beyond the limit then fail with EFBIG
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code is 0 when the save fails, as it should. _exit skips the destructors and exit
    // handlers copied from the parent, which still needs its folder.
    _exit(kel::SaveImageReplacing(FIF_TIFF, image.get(), target, 0, {}) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has not exited normally, so a crash does not pass for a refused
  // write.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write must fail";
  ExpectOnlyTheOlderFile(folder, "out.tif", "file size limit");
}

// A failed save says why, and keeps the system's error apart, for a caller
// to tell a full disk from a name that will never do.
TEST(SafeSave, AFailureCarriesItsReason) {
  const TestFolder folder;
  // Creating the inner folder makes taken.jpg itself a folder, and one that is not empty.
  std::filesystem::create_directories(folder / "taken.jpg/inside");
  const std::string input = folder.WriteText("in.jpg", "input bytes");
  const struct {
    const char* what;
    std::string target;
    std::optional<std::errc> error;  // none: no system error
    const char* words;
  } cases[] = {
      {"a folder in the target's place", folder / "taken.jpg", std::errc::is_a_directory, "Is a directory"},
      {"no such folder", folder / "missing/out.jpg", std::errc::no_such_file_or_directory, "No such file or directory"},
      {"the target is an input", input, std::nullopt, "one of the files this run reads"},
  };
  for (const auto& c : cases) {
    const kel::TSaveResult result =
        kel::SaveBesideThenRename(c.target, [](const std::string& temp) { return WriteBytes(temp, 100); }, {input});
    EXPECT_FALSE(result) << c.what;
    // A refusal that the system had no part in leaves the error code empty, which tests as false.
    if (c.error) EXPECT_EQ(result.Error, *c.error) << c.what;
    else EXPECT_FALSE(result.Error) << c.what;
    EXPECT_NE(result.Reason.find(c.words), std::string::npos) << c.what << ": " << result.Reason;
  }
  EXPECT_EQ(ReadWholeFile(input), "input bytes");
}

TEST(SafeSave, AWritersFailureOnAFullDiskIsNoSpaceLeft) {
  const SmallFileSystem disk(64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const kel::TDib image = NoiseImage(300, 300);
  // Both formats run through their own library, yet must end in the same system error; the noise
  // is far larger than the 64 KB disk.
  for (const FREE_IMAGE_FORMAT format : {FIF_PNG, FIF_TIFF}) {
    const kel::TSaveResult result = kel::SaveImageReplacing(format, image.get(), disk / "out.img", 0, {});
    EXPECT_EQ(result.Error, std::errc::no_space_on_device) << result.Reason;
    EXPECT_NE(result.Reason.find("No space left on device"), std::string::npos) << result.Reason;
    EXPECT_EQ(result.Reason.find("TIFF"), std::string::npos) << "the system's words, not the library's";
  }
}

// The hidden temporary name beside the target fits whenever the target's
// name does, up to the longest name the file system takes.
TEST(SafeSave, EveryNameThatFitsIsSavedAndNothingHiddenStays) {
  for (const std::size_t length : {200, 236, 238, 244, 250, 255}) {
    const TestFolder folder;
    // The extension counts towards the length: 255 is 251 letters and ".jpg", the longest name
    // common Linux file systems take. A temporary name made by adding 6 characters to the target's
    // would already fail at 250.
    const std::string name = std::string(length - 4, 'n') + ".jpg";
    const kel::TSaveResult result =
        kel::SaveBesideThenRename(folder / name, [](const std::string& temp) { return WriteBytes(temp, 100); });
    EXPECT_TRUE(result) << length << ": " << result.Reason;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{name}) << length;
  }
}
