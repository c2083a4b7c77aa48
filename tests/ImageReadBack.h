// Reads 48-bit PNG and TIFF files with libpng and libtiff directly, so that
// what FreeImage wrote is checked by other decoders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace readback {

// 16-bit samples, three per pixel (red, green, blue), rows top to bottom.
struct Rgb48Image {
  int width = 0, height = 0;
  int samplesPerPixel = 0;
  int bitsPerSample = 0;
  std::vector<std::uint16_t> samples;  // samplesPerPixel per pixel
  std::uint16_t at(int x, int y, int channel) const {
    return samples[(static_cast<size_t>(y) * width + x) * samplesPerPixel + channel];
  }
};

// Throw std::runtime_error when the file cannot be read.
Rgb48Image ReadPng(const std::string& path);
Rgb48Image ReadTiff(const std::string& path);

}  // namespace readback
