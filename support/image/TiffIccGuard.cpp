/*
 * Loads a TIFF through FreeImage with its ICC profile hidden. The file is read whole into a
 * string, the profile's tag number is overwritten there, and FreeImage decodes that changed copy,
 * so the file on disk stays as it was. TTiffBytes handles byte order, and FirstDirectory checks
 * the bounds that its unchecked reads and writes depend on.
 */
#include "image/TiffIccGuard.h"

#include "archive/InputBytes.h"

#include <memory>

namespace kel {
namespace {

// Reads numbers in the byte order of the TIFF's header ("II" or "MM").
class TTiffBytes {
 public:
  explicit TTiffBytes(std::string& bytes) : FBytes(bytes), FLittle(bytes.compare(0, 2, "II") == 0) {}

  // Subtracts instead of adding, so a huge offset from the file cannot wrap around and pass.
  bool Has(std::uint64_t at, std::uint64_t count) const { return at <= FBytes.size() && count <= FBytes.size() - at; }
  std::uint64_t Read(std::uint64_t at, unsigned size) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      // Takes the most significant byte first: "II" data 2A 00 is read as 00, then 2A, giving 42.
      const auto byte = static_cast<unsigned char>(FBytes[at + (FLittle ? size - 1 - i : i)]);
      value = value << 8 | byte;
    }
    return value;
  }
  void Write16(std::uint64_t at, std::uint16_t value) {
    FBytes[at + (FLittle ? 0 : 1)] = static_cast<char>(value & 0xFF);
    FBytes[at + (FLittle ? 1 : 0)] = static_cast<char>(value >> 8);
  }

 private:
  std::string& FBytes;
  bool FLittle;
};

// Where the first directory's entries start, how many there are and how long
// each is; false for anything but a TIFF whose directory lies inside the data.
bool FirstDirectory(const TTiffBytes& tiff, std::uint64_t& entries, std::uint64_t& count, unsigned& entrySize) {
  if (!tiff.Has(0, 16)) return false;
  const std::uint64_t version = tiff.Read(2, 2);
  const bool big = version == 43;
  if (version != 42 && !big) return false;
  const std::uint64_t directory = big ? tiff.Read(8, 8) : tiff.Read(4, 4);
  const unsigned countSize = big ? 8 : 2;
  entrySize = big ? 20 : 12;
  if (!tiff.Has(directory, countSize)) return false;
  count = tiff.Read(directory, countSize);
  entries = directory + countSize;
  // The cap on count keeps count * entrySize from overflowing 64 bits, which would let a false
  // count pass Has.
  return count <= (std::uint64_t{1} << 32) && tiff.Has(entries, count * entrySize);
}

}  // namespace

bool RenameFirstDirectoryTag(std::string& bytes, std::uint16_t tag, std::uint16_t newTag) {
  // Needed before TTiffBytes, which takes anything but "II" as big-endian.
  if (bytes.compare(0, 2, "II") != 0 && bytes.compare(0, 2, "MM") != 0) return false;
  TTiffBytes tiff(bytes);
  std::uint64_t entries = 0, count = 0;
  unsigned entrySize = 0;
  if (!FirstDirectory(tiff, entries, count, entrySize)) return false;
  bool renamed = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = entries + i * entrySize;
    // Goes on after a match, so duplicate entries are renamed too.
    if (tiff.Read(at, 2) != tag) continue;
    tiff.Write16(at, newTag);
    renamed = true;
  }
  return renamed;
}

TDib LoadTiffWithoutIccProfile(const std::string& path, std::string& why) {
  std::string bytes;
  // FreeImage's memory streams take at most 4 GiB.
  if (!ReadWholeInput(path, 0xFFFFFFFFu, bytes, why)) {
    why = "the file cannot be read into memory: " + why;
    return nullptr;
  }
  // Also fails for a file without a profile, so call this only for files that have one.
  if (!RenameFirstDirectoryTag(bytes, kTiffTagIccProfile, kTiffTagRenamedIccProfile)) {
    why = "the TIFF file's ICC profile cannot be set aside";
    return nullptr;
  }
  // The stream reads from `bytes` without copying, so `bytes` must outlive it.
  std::unique_ptr<FIMEMORY, decltype(&FreeImage_CloseMemory)> memory(
      FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
      FreeImage_CloseMemory);
  TDib image(memory ? FreeImage_LoadFromMemory(FIF_TIFF, memory.get(), 0) : nullptr);
  if (!image) why = "the image library could not decode the file";
  return image;
}

}  // namespace kel
