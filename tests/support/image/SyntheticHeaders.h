// Image files that hold little more than a header claiming any size: a
// 10980 x 10980 tile or a bomb's claim costs a few hundred bytes on disk.
#pragma once

#include <cstdint>
#include <string>

namespace synthetic {

// Bytes of numbers, big-endian as JPEG 2000 and PNG store them, or
// little-endian as in an "II" TIFF.
class TBytes {
 public:
  TBytes& Le16(unsigned value) { return U8(value).U8(value >> 8); }
  TBytes& Le32(std::uint32_t value) { return Le16(value & 0xFFFF).Le16(value >> 16); }
  TBytes& U8(unsigned value) {
    FText += static_cast<char>(value & 0xFF);
    return *this;
  }
  TBytes& U16(unsigned value) { return U8(value >> 8).U8(value); }
  TBytes& U32(std::uint32_t value) { return U16(value >> 16).U16(value & 0xFFFF); }
  TBytes& Text(const std::string& text) {
    FText += text;
    return *this;
  }
  const std::string& str() const { return FText; }

 private:
  std::string FText;
};

// A JPEG 2000 code stream's main header (SIZ, COD, QCD) and an empty tile:
// what OpenJPEG reads as the header of an image of that size.
inline std::string J2kCodestream(std::uint32_t width, std::uint32_t height, unsigned components, unsigned bits) {
  TBytes b;
  b.U16(0xFF4F);                                               // SOC
  b.U16(0xFF51).U16(38 + 3 * components).U16(0);               // SIZ
  b.U32(width).U32(height).U32(0).U32(0).U32(1024).U32(1024).U32(0).U32(0).U16(components);
  for (unsigned c = 0; c < components; ++c) b.U8(bits - 1).U8(1).U8(1);
  b.U16(0xFF52).U16(12).U8(0).U8(0).U16(1).U8(0);              // COD: LRCP, 1 layer, no MCT
  b.U8(5).U8(4).U8(4).U8(0).U8(1);                             // 5 levels, 64 x 64 blocks, 5-3 wavelet
  b.U16(0xFF5C).U16(19).U8(0x40);                              // QCD: no quantisation, 2 guard bits
  for (int band = 0; band < 16; ++band) b.U8(0x48);
  b.U16(0xFF90).U16(10).U16(0).U32(0).U8(0).U8(1);             // SOT
  b.U16(0xFF93).U16(0xFFD9);                                   // SOD, EOC
  return b.str();
}

inline std::string Box(const std::string& type, const std::string& content) {
  return TBytes().U32(static_cast<std::uint32_t>(8 + content.size())).Text(type).Text(content).str();
}

// The same code stream in JP2 boxes, as Sentinel-2 band files are stored.
inline std::string Jp2File(std::uint32_t width, std::uint32_t height, unsigned components, unsigned bits) {
  const std::string ihdr = TBytes().U32(height).U32(width).U16(components).U8(bits - 1).U8(7).U8(0).U8(0).str();
  const std::string colr = TBytes().U8(1).U8(0).U8(0).U32(components == 1 ? 17 : 16).str();
  return TBytes().U32(12).Text("jP  ").U32(0x0D0A870A).str() + Box("ftyp", "jp2 " + std::string(4, '\0') + "jp2 ") +
         Box("jp2h", Box("ihdr", ihdr) + Box("colr", colr)) + Box("jp2c", J2kCodestream(width, height, components, bits));
}

inline std::string PngChunk(const std::string& type, const std::string& data, std::uint32_t claimedLength) {
  return TBytes().U32(claimedLength).Text(type).Text(data).U32(0).str();  // the CRC is not checked here
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
  return PngChunk(type, data, static_cast<std::uint32_t>(data.size()));
}

// Colour type 2 is RGB, 0 grey, 6 RGBA.
inline std::string PngIhdr(std::uint32_t width, std::uint32_t height, unsigned bitDepth, unsigned colourType) {
  return PngChunk("IHDR", TBytes().U32(width).U32(height).U8(bitDepth).U8(colourType).U8(0).U8(0).U8(0).str());
}

inline std::string PngSignature() { return "\x89PNG\r\n\x1A\n"; }

inline std::string PngFile(std::uint32_t width, std::uint32_t height, unsigned bitDepth, unsigned colourType) {
  return PngSignature() + PngIhdr(width, height, bitDepth, colourType) + PngChunk("IEND", "");
}

// A little-endian TIFF of one uncompressed strip whose pixel data is absent.
inline std::string TiffFile(std::uint32_t width, std::uint32_t height, unsigned samples, unsigned bits) {
  enum : unsigned { kShort = 3, kLong = 4 };
  const std::uint32_t bitsAt = 8 + 2 + 10 * 12 + 4;  // after the directory
  TBytes b;
  b.Text("II").Le16(42).Le32(8).Le16(10);
  auto entry = [&b](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    b.Le16(tag).Le16(type).Le32(count);
    if (type == kShort && count == 1) b.Le16(value).Le16(0);
    else b.Le32(value);
  };
  entry(256, kLong, 1, width);
  entry(257, kLong, 1, height);
  if (samples <= 2) b.Le16(258).Le16(kShort).Le32(samples).Le16(bits).Le16(samples == 2 ? bits : 0);
  else entry(258, kShort, samples, bitsAt);
  entry(259, kShort, 1, 1);                           // no compression
  entry(262, kShort, 1, samples >= 3 ? 2 : 1);        // RGB or grey
  entry(273, kLong, 1, bitsAt);                       // the strip's offset
  entry(277, kShort, 1, samples);
  entry(278, kLong, 1, height);                       // rows per strip
  entry(279, kLong, 1, 1);                            // the strip's bytes
  entry(284, kShort, 1, 1);                           // contiguous samples
  b.Le32(0);
  for (unsigned s = 0; s < samples; ++s) b.Le16(bits);
  return b.str();
}

}  // namespace synthetic
