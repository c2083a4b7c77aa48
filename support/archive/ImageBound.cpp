/*
 * Works out an upper limit on a JPEG 2000 file's size from its header bytes, without decoding
 * anything. Jpeg2000ImageBound chooses by the signature: BoxesBound walks a JP2 file's boxes,
 * while CodeStreamBound reads a bare code stream, or the one inside a box when no image header
 * came first. Both hand their numbers to Bound, which does the sum.
 */
#include "archive/ImageBound.h"

#include <algorithm>
#include <limits>

namespace kel {
namespace {

constexpr std::uint64_t kBoxRoom = std::uint64_t{1} << 20;

// Does not check the range itself; callers ask Holds first.
std::uint64_t BigEndian(const std::string& bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Compares by subtraction, since at + count could wrap around.
bool Holds(const std::string& bytes, std::size_t at, std::size_t count) {
  return at <= bytes.size() && count <= bytes.size() - at;
}

std::optional<TImageBound> Bound(std::uint64_t width, std::uint64_t height, std::uint64_t components,
                                 std::uint64_t bits) {
  if (width == 0 || height == 0 || components == 0) return std::nullopt;
  TImageBound bound{width, height, components, (std::max<std::uint64_t>(bits, 1) + 7) / 8, 0};
  // Held below 2^64: a header may claim up to 2^32 x 2^32 pixels of 16384 components.
  const long double samples = static_cast<long double>(width) * height * components * bound.BytesPerSample;
  // For 10980 x 10980 pixels, one component and 15 bits, samples take 241120800 bytes; a sixteenth
  // and the box room bring that to 257239426.
  const long double bytes = samples + samples / 16 + kBoxRoom;
  bound.Bytes = bytes >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max())
                    ? std::numeric_limits<std::uint64_t>::max()
                    : static_cast<std::uint64_t>(bytes);
  return bound;
}

// The SIZ marker segment right after a code stream's SOC marker at `at`.
std::optional<TImageBound> CodeStreamBound(const std::string& head, std::size_t at) {
  // Asks for the two markers, the 38 fixed bytes of the segment and the first component's 3 bytes,
  // so the fixed reads below stay inside `head`.
  if (!Holds(head, at, 4 + 38 + 3) || BigEndian(head, at, 2) != 0xFF4F || BigEndian(head, at + 2, 2) != 0xFF51)
    return std::nullopt;
  const std::size_t siz = at + 4;  // Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, ..., Csiz, then each component's Ssiz
  const std::uint64_t right = BigEndian(head, siz + 4, 4), bottom = BigEndian(head, siz + 8, 4);
  const std::uint64_t left = BigEndian(head, siz + 12, 4), top = BigEndian(head, siz + 16, 4);
  const std::uint64_t components = BigEndian(head, siz + 36, 2);
  // The values are unsigned, so reversed edges would wrap to a huge size if subtracted.
  if (left >= right || top >= bottom) return std::nullopt;
  std::uint64_t bits = 0;
  // The deepest component within `head` sets the depth for all. The low seven bits hold the depth
  // minus one: 0x0B means 12 bits, so 2 bytes a sample.
  for (std::uint64_t c = 0; c < components && Holds(head, siz + 38 + c * 3, 1); ++c)
    bits = std::max<std::uint64_t>(bits, (static_cast<unsigned char>(head[siz + 38 + c * 3]) & 0x7F) + 1);
  return Bound(right - left, bottom - top, components, bits == 0 ? 38 : bits);
}

// A JP2 file's boxes from `at` to `end`: the image header box inside the
// header box, or else the code stream's own header.
std::optional<TImageBound> BoxesBound(const std::string& head, std::size_t at, std::size_t end) {
  while (Holds(head, at, 8) && at < end) {
    std::uint64_t length = BigEndian(head, at, 4);
    const std::string type = head.substr(at + 4, 4);
    std::size_t headerLength = 8;
    // A length of 1 means that the real length follows the type as 64 bits.
    if (length == 1) {
      if (!Holds(head, at, 16)) return std::nullopt;
      length = BigEndian(head, at + 8, 8);
      headerLength = 16;
    }
    if (type == "ihdr" && Holds(head, at + headerLength, 11)) {
      const std::size_t box = at + headerLength;  // HEIGHT, WIDTH, NC, BPC
      const unsigned bpc = static_cast<unsigned char>(head[box + 10]);
      // 0xFF says that the depth differs between components, so the format's greatest depth, 38
      // bits, is assumed: 5 bytes a sample.
      return Bound(BigEndian(head, box + 4, 4), BigEndian(head, box, 4), BigEndian(head, box + 8, 2),
                   bpc == 0xFF ? 38 : (bpc & 0x7F) + 1);
    }
    if (type == "jp2h") return BoxesBound(head, at + headerLength, length == 0 ? head.size() : at + length);
    if (type == "jp2c") return CodeStreamBound(head, at + headerLength);
    // A zero length marks the last box, and one shorter than its own header could stop the walk
    // from advancing. A box reaching past `head` leaves no next box to read.
    if (length == 0 || length < headerLength || length > head.size() - at) return std::nullopt;
    at += static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TImageBound> Jpeg2000ImageBound(const std::string& head) {
  // The length is given because the text starts with zero bytes. The signature is itself a 12-byte
  // box, so the walk from 0 steps over it.
  static const std::string kSignature("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A", 12);
  if (head.compare(0, kSignature.size(), kSignature) == 0) return BoxesBound(head, 0, head.size());
  return CodeStreamBound(head, 0);
}

}  // namespace kel
