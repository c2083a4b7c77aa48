// Channels and cloud masks that the counting tests share: patterns without a
// period along either axis, so that a sample counted twice or missed shows.
#pragma once

#include "masks/CloudMask.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A mask of three states in a pattern without period along either axis.
inline kel::TCloudMask PatternMask(std::uint32_t width, std::uint32_t height) {
  kel::TCloudMask mask("m.jp2", width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      mask.Set(x, y, static_cast<kel::TCloudState>((x * x + 3 * y + x * y / 5) % 3));
  return mask;
}

// Samples 1..40000 in a hashed order, with some no-data.
inline std::vector<std::uint16_t> PatternSamples(std::int32_t width, std::int32_t height) {
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint16_t>(i % 7 == 3 ? 0 : (i * 7919) % 40000 + 1);
  return samples;
}
