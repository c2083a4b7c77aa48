/*
 * Decodes a PNG or a TIFF with the format's own library into one common form, interleaved 16-bit
 * samples in the machine's byte order, so that pixels compare alike whatever the format. Each
 * reader takes the dimensions from the file, sizes the array from them, then fills it row by row.
 */
#include "ImageReadBack.h"

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace readback {

Rgb48Image ReadPng(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw std::runtime_error("Cannot open " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Rgb48Image image;
  // With no error handlers given, libpng reports an error by jumping back here, where setjmp then
  // returns non-zero; the read structures are freed before the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("libpng failed on " + path);
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.bitsPerSample = png_get_bit_depth(png, info);
  image.samplesPerPixel = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_byte> row(rowBytes);
  image.samples.resize(static_cast<size_t>(image.width) * image.height * image.samplesPerPixel);
  // At width 4 with three 16-bit channels a row is 12 samples from 24 bytes; the bytes 0x12 0x34
  // become 0x1234.
  const size_t rowSamples = static_cast<size_t>(image.width) * image.samplesPerPixel;
  for (int y = 0; y < image.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (size_t i = 0; i < rowSamples; ++i)  // PNG stores 16-bit samples big-endian
      image.samples[y * rowSamples + i] = static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

Rgb48Image ReadTiff(const std::string& path) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tiff) throw std::runtime_error("Cannot open " + path);
  Rgb48Image image;
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  // The defaulted getter supplies TIFF's own default for an absent tag: a file without
  // BitsPerSample gives 1 and is refused below.
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (bits != 16 || planar != PLANARCONFIG_CONTIG) throw std::runtime_error("Not 16-bit contiguous: " + path);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.bitsPerSample = bits;
  image.samplesPerPixel = samples;
  image.samples.resize(static_cast<size_t>(width) * height * samples);
  // libtiff hands rows over in the machine's byte order, so nothing is swapped here; at width 4
  // with 3 samples, row 2 starts at index 24.
  for (std::uint32_t y = 0; y < height; ++y)
    if (TIFFReadScanline(tiff.get(), &image.samples[static_cast<size_t>(y) * width * samples], y, 0) < 0)
      throw std::runtime_error("Cannot read row of " + path);
  return image;
}

}  // namespace readback
