// A Sentinel-2 product as one input: its .SAFE folder, its metadata file, or
// the downloaded zip of one. The metadata lists the band files, so they are
// found through it, never by walking folders; each granule gives one band
// set of 10 m bands, named as the readers take them (a member of a zip is
// the zip's path, "/" and the entry's name, see archive/ZipPath.h), with the
// cloud masks that the metadata names and the product holds.
#pragma once

#include "bands/BandSets.h"
#include "products/Reflectance.h"

#include <array>
#include <string>
#include <vector>

namespace kel {

enum class TProductColouring { TrueColour, FalseColour };

// The colouring a false-colour switch (option, setting) asks for.
inline TProductColouring ColouringOf(bool falseColour) {
  return falseColour ? TProductColouring::FalseColour : TProductColouring::TrueColour;
}

struct TProduct {
  // One set per granule, each with the output name rule of its band names.
  std::vector<TBandSet> Sets;
  // Where outputs go: the folder that holds the .SAFE folder or the zip.
  std::string OutputFolder;
  // Every file the product's runs read that could be named as an output:
  // the zip, or the metadata file.
  std::string Source;
  // Why nothing can be made of the input; empty when the sets can be read.
  std::string Refusal;
  // What the metadata says of the bands' values, and the metadata file's
  // name ("MTD_MSIL2A.xml") that says it.
  TProductRadiometry Radiometry;
  std::string MetadataName;
};

// The scales of a product set's red, green and blue bands, by its metadata.
std::array<TBandScale, 3> ScalesOfSet(const TProduct& product, const TBandSet& set);

// True for what is taken as a product, before looking inside: a folder, a
// file named like product metadata, or a file whose name ends in ".zip".
bool IsProductInput(const std::string& path);

// The product's band sets: true colour (B04, B03, B02) or false colour (B08,
// B04, B03), at 10 m. Refused with the reason: no product metadata, metadata
// that is damaged or names files outside the product, a granule without one
// of the wanted bands, a zip that is not one or is damaged.
TProduct ReadProduct(const std::string& path, TProductColouring colouring);

}  // namespace kel
