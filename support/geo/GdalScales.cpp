/*
 * Writes each band's offset and scale as XML for GDAL, once for the TIFF tag and once for the side
 * file. Both forms take their numbers from Exact, so a value reads back as the same double from
 * either. SetGdalScaleTag makes the tag known to the open TIFF before setting it.
 */
#include "geo/GdalScales.h"

#include <tiffio.h>

#include <charconv>
#include <cmath>

namespace kel {
namespace {

// The shortest text that reads back as the same double, without an
// exponent where a person reads one badly: 0.0001, -0.1.
std::string Exact(double value) {
  char text[64];
  // Limiting fixed notation to this range also keeps its text well within the 64 characters; 1e-10
  // keeps its exponent.
  const bool plain = value == 0 || (std::fabs(value) >= 1e-9 && std::fabs(value) < 1e15);
  const auto result = plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                            : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

void TeachGdalMetadataTag(TIFF* tiff) {
  // Declared without a passed count, so TIFFSetField takes just the null-terminated text.
  static const TIFFFieldInfo fields[] = {
      {TIFFTAG_GDAL_METADATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
  };
  if (!TIFFFindField(tiff, TIFFTAG_GDAL_METADATA, TIFF_ANY)) TIFFMergeFieldInfo(tiff, fields, 1);
}

}  // namespace

std::string GdalMetadataText(const TGdalBandScales& scales) {
  std::string text = "<GDALMetadata>\n";
  for (std::size_t band = 0; band < scales.size(); ++band) {
    const std::string sample = std::to_string(band);
    text += "  <Item name=\"OFFSET\" sample=\"" + sample + "\" role=\"offset\">" + Exact(scales[band].Offset) +
            "</Item>\n";
    text += "  <Item name=\"SCALE\" sample=\"" + sample + "\" role=\"scale\">" + Exact(scales[band].Scale) +
            "</Item>\n";
  }
  return text + "</GDALMetadata>\n";
}

std::string PamBandElements(const TGdalBandScales& scales) {
  std::string text;
  // Bands are numbered from 1 here, while the tag's samples count from 0.
  for (std::size_t band = 0; band < scales.size(); ++band)
    text += "  <PAMRasterBand band=\"" + std::to_string(band + 1) + "\">\n    <Offset>" + Exact(scales[band].Offset) +
            "</Offset>\n    <Scale>" + Exact(scales[band].Scale) + "</Scale>\n  </PAMRasterBand>\n";
  return text;
}

bool SetGdalScaleTag(TIFF* tiff, const TGdalBandScales& scales) {
  TeachGdalMetadataTag(tiff);
  const std::string text = GdalMetadataText(scales);
  return TIFFSetField(tiff, TIFFTAG_GDAL_METADATA, text.c_str()) == 1;
}

}  // namespace kel
