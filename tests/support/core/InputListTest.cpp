// Input lists: one input a line, blank lines and comments skipped, bytes kept.
#include "TestFolder.h"
#include "core/InputList.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using kel::ReadInputList;
using kel::ReadInputListFile;
using Names = std::vector<std::string>;

TEST(InputList, OneInputALineWithBlankLinesAndCommentsSkipped) {
  const struct {
    const char* description;
    std::string text;
    Names expected;
  } cases[] = {
      {"empty", "", {}},
      {"no final newline", "a.jp2\nb.jp2", {"a.jp2", "b.jp2"}},
      {"blank lines", "\na.jp2\n\n \t\nb.jp2\n\n", {"a.jp2", "b.jp2"}},
      {"comments", "# tiles of today\na.jp2\n#b.jp2\n", {"a.jp2"}},
      {"a # later in the line is part of the name", "a#1.jp2\n", {"a#1.jp2"}},
      {"spaces inside and around a name are kept", " my tile.jp2 \n", {" my tile.jp2 "}},
      {"a comment after blanks is a name", "  # a.jp2\n", {"  # a.jp2"}},
      {"CRLF line ends", "a.jp2\r\nb.jp2\r\n", {"a.jp2", "b.jp2"}},
      {"bytes that are not UTF-8", "T\xff\xfe_B02.jp2\n", {"T\xff\xfe_B02.jp2"}},
      {"order and repeats kept", "b\na\nb\n", {"b", "a", "b"}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(ReadInputList(in), c.expected) << c.description;
  }
}

TEST(InputList, FromAFile) {
  const TestFolder folder;
  const std::string list = folder.WriteText("list.txt", "# two\na.jp2\nb.jp2\n");
  EXPECT_EQ(ReadInputListFile(list), (Names{"a.jp2", "b.jp2"}));
}

TEST(InputList, AListThatCannotBeReadNamesItselfAndTheReason) {
  const TestFolder folder;
  for (const std::string& path : {folder / "missing.txt", folder.path()}) {
    try {
      ReadInputListFile(path);
      ADD_FAILURE() << path << " was read";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("--input-list: cannot read \"" + path + "\""), std::string::npos)
          << error.what();
    }
  }
}
