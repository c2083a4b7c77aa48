// Numbers stored most significant byte first, as PNG and JPEG 2000 store them.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

// The `count` bytes (at most 8) at `bytes` as one number.
inline std::uint64_t ReadBigEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

inline std::uint32_t ReadBigEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(ReadBigEndian(bytes, 4));
}

inline void AppendBigEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace kel
