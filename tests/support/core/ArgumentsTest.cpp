// Arguments become text for the option parser and come back byte for byte,
// whether or not they are UTF-8.
#include "core/Arguments.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

using kel::ArgumentBytes;
using kel::ArgumentText;

// Both kinds of case must survive the trip through ArgumentText and ArgumentBytes; the utf8 flag
// only chooses what is asked of the text in between.
TEST(Arguments, UTF8IsReadAsTextAndEveryOtherByteComesBackAsItWas) {
  const struct {
    const char* what;
    // Filled from a string literal, so a case would end at a zero byte. A \x escape also swallows
    // every hex digit after it, so the character that follows one here must not be 0-9 or a-f.
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"plain", "--crop=0,0,200,200", true},
      {"two-byte letters", "/data/Gen\xc3\xa8ve_B02.jp2", true},
      {"four-byte sign", "\xf0\x9f\x9b\xb0_B04.jp2", true},
      {"highest code point", "\xf4\x8f\xbf\xbf", true},
      {"a leading U+FEFF, which is no byte-order mark here", "\xef\xbb\xbfX_B02.jp2", true},
      {"U+FEFF alone", "\xef\xbb\xbf", true},
      {"U+FEFF twice, inside a name", "a\xef\xbb\xbf\xef\xbb\xbf_B02.jp2", true},
      {"a byte that is never UTF-8", "T\xffx_B03.jp2", false},
      {"Latin-1 name", "Gen\xe8ve_B02.jp2", false},
      {"sequence cut short", "a\xc3", false},
      {"continuation without a lead", "\x80\xbf", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"encoded surrogate", "\xed\xa0\x80", false},
      {"what an escaped 0xff looks like in UTF-8", "\xed\xb3\xbf", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead byte F5", "\xf5\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    const QString text = ArgumentText(c.bytes);
    EXPECT_EQ(ArgumentBytes(text), c.bytes) << c.what;
    if (c.utf8) {
      // Decoded as UTF-8 with a leading U+FEFF kept: a name holds no byte-order mark.
      QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
      // The decoder keeps state between calls, so each case gets a fresh one. Without the flag it
      // would drop a leading U+FEFF and the comparison would fail for those cases.
      EXPECT_EQ(text, QString(utf8(QByteArrayView(c.bytes.data(), static_cast<qsizetype>(c.bytes.size())))))
          << c.what;
    } else {
      EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << c.what << ": nothing replaced";
    }
  }
}

TEST(Arguments, NamesThatDifferOnlyInBytesThatAreNotUTF8StayApart) {
  // Neither byte can occur in UTF-8, so a decoder that puts one replacement character for both
  // would make these two names equal.
  EXPECT_NE(ArgumentText("T\xfex"), ArgumentText("T\xffx"));
  // If the three bytes were decoded as a letter, they would give the very text that stands for a
  // lone 0xff, and two different files would share one name.
  EXPECT_NE(ArgumentText("\xed\xb3\xbf"), ArgumentText("\xff"));
}
