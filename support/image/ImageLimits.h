// Limits against decompression bombs: before FreeImage decodes a file, the
// size that its header claims is checked against a fixed ceiling far above
// any satellite band and against the memory that this process can still get.
// A full 10980 x 10980 tile (120.6 million pixels) and its 16-bit RGB form
// are well inside both on any machine with the memory to process them.
#pragma once

#include "image/ImageFile.h"
#include "image/ImageHeader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kel {

// 2^28 pixels, 16384 x 16384: over twice a full Sentinel-2 tile.
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

// What loading and preparing one image may hold at once: the decoder's
// buffers, the loaded image, its 16-bit RGB form and one 16-bit channel.
std::uint64_t WorkingBytes(const TImageClaim& claim);

// Why an image of that claim is not to be decoded with `usableMemory` bytes
// left; none when it may be.
std::optional<std::string> LimitRefusal(const TImageClaim& claim, std::uint64_t usableMemory);

// The same for a decoder of its own that holds `bytes` at once while it
// decodes an image of width x height (a region of it, say).
std::optional<std::string> LimitRefusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytes,
                                        std::uint64_t usableMemory);

// The memory that this process can still get: the least of the system's
// available memory, what its control group still allows and what its
// address-space limit leaves, less what zip members being read are still
// to inflate (archive/MemberBytes.h). Unknown parts do not count.
std::uint64_t UsableMemory();

// A ceiling on UsableMemory for tests and fuzzing; 0 removes it.
void SetMemoryCeiling(std::uint64_t bytes);

// Why the file is not to be decoded as `format`: it is neither a regular
// file (a pipe or a device would block or never end) nor a readable zip
// member, its header cannot be read, or its claim is beyond the limits. None
// when it may be decoded.
std::optional<std::string> DecodeRefusal(FREE_IMAGE_FORMAT format, const std::string& path);

// The libraries' messages end in line breaks or hold several lines: one
// line, blanks at its ends dropped, for a log line or a console.
std::string OneLine(const std::string& text);

// FreeImage's load of the file (plain or a zip's member) as `format`, unless
// DecodeRefusal gives a reason. No image when refused or when FreeImage
// fails; `why` then says which and why.
TDib LoadImageWithinLimits(FREE_IMAGE_FORMAT format, const std::string& path, std::string& why);

}  // namespace kel
