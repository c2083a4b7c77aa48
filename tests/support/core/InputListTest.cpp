// Input lists: one input a line, blank lines and comments skipped, bytes kept.
#include "TestFolder.h"
#include "core/InputList.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using kel::ReadInputList;
using kel::ReadInputListFile;
using Names = std::vector<std::string>;
using namespace std::string_literals;

// Feeds short texts to the list reader and compares the names, or the error, that come back. A NUL
// anywhere in the text changes the format: names are then split at NULs alone, and line ends, #
// and CR become part of them. A stray control byte makes the reader throw instead of returning
// names. The tests on real files check that the same errors also carry the option and the path of
// the list.
TEST(InputList, OneInputALineWithBlankLinesAndCommentsSkipped) {
  const struct {
    const char* description;
    // Texts with NULs need the s suffix, as a plain literal would end at the first NUL. The
    // literals are split after \xbf because a following a or b would be read as another hex digit.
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
      {"a byte-order mark before the first line is skipped", "\xef\xbb\xbf" "a.jp2\nb.jp2\n", {"a.jp2", "b.jp2"}},
      {"U+FEFF later on is part of a name", "a.jp2\n\xef\xbb\xbf" "b.jp2\n", {"a.jp2", "\xef\xbb\xbf" "b.jp2"}},
      {"only one mark is skipped", "\xef\xbb\xbf\xef\xbb\xbf" "a.jp2\n", {"\xef\xbb\xbf" "a.jp2"}},
      // find -print0: split at NULs only, every name whole.
      {"NUL-separated", "t1/a_B02.jp2\0t2/a_B02.jp2\0"s, {"t1/a_B02.jp2", "t2/a_B02.jp2"}},
      {"NUL-separated without a final NUL", "a\0b"s, {"a", "b"}},
      {"NUL-separated names may hold line ends, #, blanks and CR",
       "line\nend\0# x\0 \0cr\r\0"s, {"line\nend", "# x", " ", "cr\r"}},
      {"empty names between NULs are skipped", "\0\0a\0\0"s, {"a"}},
      {"a byte-order mark before NUL-separated names", "\xef\xbb\xbf" "a\0b\0"s, {"a", "b"}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(ReadInputList(in), c.expected) << c.description;
  }
}

TEST(InputList, FromAFile) {
  const TestFolder folder;
  const std::string list = folder.WriteText("list.txt", "# two\na.jp2\nb.jp2\n");
  // The parentheses keep the comma between the names from splitting the macro's arguments.
  EXPECT_EQ(ReadInputListFile(list), (Names{"a.jp2", "b.jp2"}));
}

TEST(InputList, AListThatCannotBeReadNamesItselfAndTheReason) {
  const TestFolder folder;
  // On Linux a folder can often be opened for reading and fails only at the first read, so that
  // failure must be told too and not pass for an empty list.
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

// A file that is no list of names (a picture, an archive given by mistake)
// would become thousands of inputs; the first stray control byte is named.
TEST(InputList, ControlBytesOtherThanTabAndLineEndsAreRefused) {
  const struct {
    const char* description;
    std::string text;
    std::string place;  // in the message
  } cases[] = {
      {"a JPEG 2000 signature", "\0\0\0\x0cjP  \r\n\x87\n"s, "0x0C at byte 4 (line 1)"},
      {"a bell in the second line", "a.jp2\nb\a.jp2\n", "0x07 at byte 8 (line 2)"},
      {"escape", "\x1b[31ma.jp2\n", "0x1B at byte 1 (line 1)"},
      {"DEL", "a\x7f.jp2\n", "0x7F at byte 2 (line 1)"},
      {"form feed in a NUL-separated list", "a\0b\f\0"s, "0x0C at byte 4 (line 1)"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    try {
      ReadInputList(in);
      ADD_FAILURE() << c.description << ": taken as a list";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("control byte " + c.place), std::string::npos)
          << c.description << ": " << error.what();
    }
  }
  // Bytes from 0x80 up are no control bytes, even where they are not UTF-8. Where char is signed
  // they are negative, so a plain comparison with 0x20 would refuse them.
  for (const char* allowed : {"a\tb.jp2\r\n", "Gen\xc3\xa8ve_B02.jp2\n", "T\xff\x80.jp2\n"}) {
    std::istringstream in(allowed);
    EXPECT_EQ(ReadInputList(in).size(), 1u) << allowed;
  }
}

TEST(InputList, ARefusedFileIsNamed) {
  const TestFolder folder;
  const std::string list = folder.WriteText("tiles.jp2", "\0\0\0\x0cjP  "s);
  try {
    ReadInputListFile(list);
    ADD_FAILURE() << "taken as a list";
  } catch (const std::invalid_argument& error) {
    // The refusal has the same type and the same beginning as the error for an unreadable file;
    // only the reason after the path differs.
    EXPECT_NE(std::string(error.what()).find("--input-list: cannot read \"" + list + "\": no list of names"),
              std::string::npos)
        << error.what();
  }
}
