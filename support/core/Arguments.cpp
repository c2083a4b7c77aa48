/*
 * Turns argument bytes into a QString and back without losing any. ArgumentText takes one
 * well-formed UTF-8 sequence at a time and escapes a byte that starts none as a lone low
 * surrogate; ArgumentBytes undoes both. This depends on the strict decoding in SequenceAt: it
 * never yields a surrogate, so an escape cannot be mistaken for decoded text.
 */
#include "core/Arguments.h"

namespace kel {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // escaped bytes are 0x80..0xFF: U+DC80..U+DCFF

// The bounds check makes a sequence cut short by the end of the string count as malformed.
bool Continues(const std::string& bytes, std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
  if (at >= bytes.size()) return false;
  const auto byte = static_cast<unsigned char>(bytes[at]);
  return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no
// surrogates, nothing above U+10FFFF), with its code point; 0 when none starts there.
std::size_t SequenceAt(const std::string& bytes, std::size_t at, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  // Only the first tail byte gets a range that depends on the lead, since overlong forms,
  // surrogates and values above U+10FFFF already show there.
  auto tail = [&](std::size_t count, unsigned char low, unsigned char high, char32_t leadBits) -> std::size_t {
    if (!Continues(bytes, at + 1, low, high)) return 0;
    for (std::size_t i = 2; i <= count; ++i)
      if (!Continues(bytes, at + i)) return 0;
    codePoint = leadBits;
    // Each tail byte adds its low six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    for (std::size_t i = 1; i <= count; ++i)
      codePoint = codePoint << 6 | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
    return count + 1;
  };
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to the final 0.
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1, 0x80, 0xBF, lead & 0x1F);
  if (lead == 0xE0) return tail(2, 0xA0, 0xBF, lead & 0x0F);
  if (lead == 0xED) return tail(2, 0x80, 0x9F, lead & 0x0F);
  if (lead >= 0xE1 && lead <= 0xEF) return tail(2, 0x80, 0xBF, lead & 0x0F);
  if (lead == 0xF0) return tail(3, 0x90, 0xBF, lead & 0x07);
  if (lead >= 0xF1 && lead <= 0xF3) return tail(3, 0x80, 0xBF, lead & 0x07);
  if (lead == 0xF4) return tail(3, 0x80, 0x8F, lead & 0x07);
  return 0;
}

void AppendUtf8(std::string& bytes, char32_t codePoint) {
  if (codePoint < 0x80) {
    bytes += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    bytes += static_cast<char>(0xC0 | codePoint >> 6);
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    bytes += static_cast<char>(0xE0 | codePoint >> 12);
    bytes += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | codePoint >> 18);
    bytes += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    bytes += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

bool IsEscapedByte(char16_t unit) { return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF; }

}  // namespace

QString ArgumentText(const std::string& bytes) {
  QString text;
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t codePoint = 0;
    const std::size_t length = SequenceAt(bytes, at, codePoint);
    if (length == 0) {
      text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
      // Only this one byte is escaped, as the next may start a valid sequence: FF 41 becomes
      // U+DCFF and then A.
      ++at;
      continue;
    }
    // Unit by unit: QString::fromUcs4 would drop a leading U+FEFF as a byte-order mark.
    if (QChar::requiresSurrogates(codePoint)) {
      text += QChar(QChar::highSurrogate(codePoint));
      text += QChar(QChar::lowSurrogate(codePoint));
    } else {
      text += QChar(static_cast<char16_t>(codePoint));
    }
    at += length;
  }
  return text;
}

std::string ArgumentBytes(const QString& text) {
  std::string bytes;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    // Pairs are tested before escapes, because the low half of a true pair can lie in the escape
    // range: U+10080 is D800 DC80.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
      ++i;
    } else if (IsEscapedByte(unit)) {
      bytes += static_cast<char>(unit - kEscapeBase);
    } else {
      AppendUtf8(bytes, QChar::isSurrogate(unit) ? char32_t{0xFFFD} : char32_t{unit});
    }
  }
  return bytes;
}

}  // namespace kel
