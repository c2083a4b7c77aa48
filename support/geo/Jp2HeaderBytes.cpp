#include "geo/Jp2HeaderBytes.h"

#include "image/BigEndian.h"

namespace kel {
namespace {

// The input's first bytes, read further on demand.
class TPrefix {
 public:
  TPrefix(TInputBytes& input, std::uint64_t limit) : FInput(input), FLimit(limit) {}
  // True when the first `end` bytes are there.
  bool Reach(std::uint64_t end) {
    if (end > FLimit || end > FInput.Size()) return false;
    if (end <= FBytes.size()) return true;
    const std::size_t had = FBytes.size();
    FBytes.resize(end);
    return FInput.ReadAt(had, FBytes.data() + had, end - had) == end - had;
  }
  std::uint64_t At(std::uint64_t offset, int count) const {
    return ReadBigEndian(reinterpret_cast<const unsigned char*>(FBytes.data()) + offset, count);
  }
  std::string Take(std::uint64_t end) const { return FBytes.substr(0, end); }

 private:
  TInputBytes& FInput;
  std::uint64_t FLimit;
  std::string FBytes;
};

// Where the code stream starts: the content of the first "jp2c" box.
std::optional<std::uint64_t> CodeStreamStart(TPrefix& prefix) {
  std::uint64_t at = 0;
  for (int boxes = 0; boxes < 1000; ++boxes) {
    if (!prefix.Reach(at + 8)) return std::nullopt;
    std::uint64_t length = prefix.At(at, 4), header = 8;
    if (length == 1) {
      if (!prefix.Reach(at + 16)) return std::nullopt;
      length = prefix.At(at + 8, 8), header = 16;
    }
    if (prefix.At(at + 4, 4) == 0x6A703263) return at + header;  // "jp2c"
    if (length < header) return std::nullopt;  // 0: the last box, and no code stream before it
    at += length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Jp2HeaderBytes(TInputBytes& input, std::uint64_t limit) {
  TPrefix prefix(input, limit);
  const auto start = CodeStreamStart(prefix);
  if (!start || !prefix.Reach(*start + 2) || prefix.At(*start, 2) != 0xFF4F) return std::nullopt;  // SOC
  // Marker segments of the main header, each a marker and its length.
  std::uint64_t at = *start + 2;
  for (int segments = 0; segments < 10000; ++segments) {
    if (!prefix.Reach(at + 4) || prefix.At(at, 1) != 0xFF) return std::nullopt;
    const std::uint64_t length = prefix.At(at + 2, 2);
    if (prefix.At(at + 1, 1) == 0x90) {  // SOT
      if (!prefix.Reach(at + 2 + length)) return std::nullopt;
      return prefix.Take(at + 2 + length);
    }
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace kel
