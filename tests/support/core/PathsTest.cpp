// Names beside an output (hidden temporary and lock files) that fit
// whenever the output's name fits, paths compared by the place they lead
// to, and inputs that are no files named for what they are.
#include "core/OutputLock.h"
#include "core/Paths.h"

#include "SpecialFiles.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(HiddenNames, AreTheNameItselfWhileThatFits) {
  EXPECT_EQ(kel::HiddenNameBeside("/data/a-processed.jpg", ".lock"), "/data/.a-processed.jpg.lock");
  EXPECT_EQ(kel::HiddenNameBeside("a.jpg", ".lock"), ".a.jpg.lock");
  EXPECT_EQ(kel::OutputLockPathOf("/data/a.jpg"), "/data/.a.jpg.lock");
}

TEST(HiddenNames, OfLongNamesFitAndStayApart) {
  const TestFolder folder;
  // A name may have 255 bytes. The leading dot and the 17 bytes of the temporary ending add 18, so
  // 230 still fits (248) and 249 does not (267). The dot and ".lock" add 6, so for the lock 249
  // just fits (255) and 250 is the first that must be shortened.
  for (const std::size_t length : {230, 249, 250, 254, 255}) {
    SCOPED_TRACE(length);
    // The two names differ only in their last three letters, so cutting off the end alone would
    // give both the same hidden name.
    const std::string name = std::string(length - 4, 'x') + ".jpg", other = std::string(length - 4, 'x') + ".JPG";
    const std::string hidden = kel::HiddenNameBeside(folder / name, ".123456789-12.tmp");
    EXPECT_EQ(kel::FolderOf(hidden), folder.path() + "/");
    EXPECT_LE(kel::FileNameOf(hidden).size(), 255u);
    EXPECT_EQ(kel::FileNameOf(hidden).front(), '.');
    EXPECT_EQ(hidden, kel::HiddenNameBeside(folder / name, ".123456789-12.tmp")) << "the same for the same name";
    EXPECT_NE(hidden, kel::HiddenNameBeside(folder / other, ".123456789-12.tmp")) << "apart for another name";
    const std::string lock = kel::OutputLockPathOf(folder / name);
    EXPECT_LE(kel::FileNameOf(lock).size(), 255u);
    EXPECT_TRUE(kel::FileNameOf(lock).size() < 6 || lock.compare(lock.size() - 5, 5, ".lock") == 0);
    std::ofstream(lock) << "";
    EXPECT_TRUE(fs::exists(lock)) << "the file system takes the name";
    fs::remove(lock);
  }
}

TEST(HiddenNames, AreNeverCutInsideACharacter) {
  // The loop stops at 250 bytes, or 125 characters. With ".jpg", the dot and ".lock" that makes
  // 260 bytes, so the name has to be shortened.
  std::string name;
  while (name.size() < 250) name += "\xc3\xa9";  // é, two bytes each
  const std::string hidden = kel::FileNameOf(kel::HiddenNameBeside("/data/" + name + ".jpg", ".lock"));
  const std::size_t tilde = hidden.find('~');
  ASSERT_NE(tilde, std::string::npos);
  // Position 0 is the dot, so tilde - 1 is the number of bytes kept from the name; an odd number
  // would mean half a character.
  EXPECT_EQ((tilde - 1) % 2, 0u) << "whole characters before the digest";
}

TEST(SamePlace, IsFoundThroughSpellingsLinksAndNamesNotMadeYet) {
  const TestFolder folder;
  fs::create_directory(folder / "sub");
  const std::string file = folder.WriteText("a.jpg", "a");
  fs::create_symlink(folder / "b.jpg", folder / "ahead");  // leads where nothing is yet
  EXPECT_TRUE(kel::SameFileOrPlace(folder / "sub/../a.jpg", file));
  // Nothing exists at b.jpg, so there is no inode to compare here; the paths themselves have to be
  // resolved.
  EXPECT_TRUE(kel::SameFileOrPlace(folder / "sub/../b.jpg", folder / "b.jpg"));
  EXPECT_TRUE(kel::SameFileOrPlace(folder / "ahead", folder / "b.jpg"));
  EXPECT_FALSE(kel::SameFileOrPlace(folder / "b.jpg", folder / "c.jpg"));
  EXPECT_FALSE(kel::SameFileOrPlace(file, folder / "sub/a.jpg"));
}

TEST(InputProblems, NameWhatAnInputIs) {
  const TestFolder folder;
  // Opening a pipe that has no writer blocks, so a check that opened its input to look at it would
  // hang here.
  ASSERT_TRUE(MakePipe(folder / "pipe"));
  // Each link leads to the other, so following either one never reaches a file.
  LinkTo(folder / "loop-b", folder / "loop-a");
  LinkTo(folder / "loop-a", folder / "loop-b");
  const std::string file = folder.WriteText("file", "x");
  EXPECT_EQ(kel::InputProblem(file), std::nullopt);
  EXPECT_EQ(kel::InputProblem(folder.path()), std::nullopt) << "a folder may be a product";
  EXPECT_EQ(kel::InputProblem(folder / "pipe"), "Not a regular file: " + folder / "pipe" + " is a named pipe");
  EXPECT_EQ(kel::InputProblem(folder / "loop-a"), "Not a regular file: " + folder / "loop-a" + " is a link loop");
  EXPECT_EQ(kel::InputProblem(folder / "absent"), "No such file: " + folder / "absent");
  const std::string working = std::filesystem::current_path().string();
  EXPECT_EQ(kel::InputProblem("tiles/absent_B02.jp2"),
            "No such file: tiles/absent_B02.jp2 (looked for " + working + "/tiles/absent_B02.jp2)")
      << "a relative name says where it was looked for";
  // This gives only the kind of thing the path is, while InputProblem puts the kind into a whole
  // sentence with the path.
  EXPECT_EQ(kel::NotARegularFile("/dev/null"), "a device");
}
