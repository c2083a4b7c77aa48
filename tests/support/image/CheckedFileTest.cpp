// The savers' one file writer: a write that does not reach the file, however
// it fails, must be reported with its cause, and one that does must be whole.
#include "image/CheckedFile.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(CheckedFile, EveryFailureIsReportedWithItsCause) {
  const TestFolder folder;
  struct Case {
    std::string path;
    bool opens;
    int error;  // errno after a write and the close
  };
  const Case cases[] = {
      {folder / "whole.bin", true, 0},
      {"/dev/full", true, ENOSPC},  // a device that is always full
      {folder / "no-such-folder/file.bin", false, ENOENT},
  };
  const std::string bytes(100000, 'x');
  for (const Case& c : cases) {
    kel::TCheckedFile file(c.path);
    EXPECT_EQ(file.IsOpen(), c.opens) << c.path;
    file.Write(bytes.data(), bytes.size());
    EXPECT_EQ(file.Close(), c.error == 0) << c.path;
    EXPECT_EQ(file.Error(), c.error) << c.path;
  }
  EXPECT_EQ(ReadWholeFile(folder / "whole.bin"), bytes);
}

TEST(CheckedFile, NothingIsWrittenAfterAFailure) {
  const TestFolder folder;
  kel::TCheckedFile file(folder / "file.bin");
  ASSERT_TRUE(file.Write("ab", 2));
  EXPECT_FALSE(file.Seek(-10, SEEK_SET));  // before the start of the file: EINVAL
  EXPECT_FALSE(file.Write("cd", 2));
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.Error(), EINVAL);
}

}  // namespace
