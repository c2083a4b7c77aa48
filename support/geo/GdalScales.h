// How each band's values read as physical values, the way GDAL keeps it
// (value * Scale + Offset, what gdalinfo shows as "Offset: -0.1,
// Scale:0.0001"): in a TIFF's GDAL_METADATA tag, or in the .aux.xml beside
// a picture that has no place for it (see SideFiles.h).
#pragma once

#include <string>
#include <vector>

typedef struct tiff TIFF;

namespace kel {

struct TGdalBandScale {
  double Offset = 0;
  double Scale = 1;
};
// One a band, in the picture's order; empty when nothing is said.
using TGdalBandScales = std::vector<TGdalBandScale>;

// The GDAL_METADATA tag's XML: an OFFSET and a SCALE item for each sample.
std::string GdalMetadataText(const TGdalBandScales& scales);

// The PAMRasterBand elements of an .aux.xml, indented for inside its PAMDataset.
std::string PamBandElements(const TGdalBandScales& scales);

// Sets the GDAL_METADATA tag (42112) of a TIFF being written, teaching
// libtiff the tag first when it does not know it. False when libtiff refuses.
bool SetGdalScaleTag(TIFF* tiff, const TGdalBandScales& scales);

}  // namespace kel
