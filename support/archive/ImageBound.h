// How far a zip member that holds a band may unpack. A band is inflated
// into memory, so a member whose header describes a small image but which
// declares gigabytes is a bomb: it is refused before it is inflated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kel {

// What a JPEG 2000 header (a JP2 file's image header box, or a bare code
// stream's SIZ marker) says of the image, read from a file's first bytes.
struct TImageBound {
  std::uint64_t Width = 0, Height = 0, Components = 0;
  std::uint64_t BytesPerSample = 0;
  // The most bytes such a file can need: its samples uncompressed, a
  // sixteenth more for lossless coding that cannot shrink noise, and 1 MiB
  // for its boxes (the map position, metadata).
  std::uint64_t Bytes = 0;
};

// The bound of the JPEG 2000 file that begins with `head`; none when `head`
// does not begin with one or its header lies beyond `head`.
std::optional<TImageBound> Jpeg2000ImageBound(const std::string& head);

}  // namespace kel
