// What a Sentinel-2 product's metadata file (MTD_MSIL1C.xml, MTD_MSIL2A.xml,
// or the older S2A_OPER_MTD_SAFL1C_... form) says of its band files: the
// granules and, for each, the image files relative to the .SAFE folder.
// The metadata is outside input: every name it gives is checked to stay
// inside the product before anything is opened by it.
#pragma once

#include <string>
#include <vector>

namespace kel {

struct TProductGranule {
  std::string Identifier;               // the granuleIdentifier attribute
  std::vector<std::string> ImageFiles;  // "GRANULE/.../IMG_DATA/R10m/T33XWJ_..._B02_10m.jp2"
};

struct TProductMetadata {
  std::vector<TProductGranule> Granules;
  // Why the metadata cannot be used; empty when it can.
  std::string Refusal;
};

// Metadata files larger than this are not product metadata (real ones hold
// some tens of kilobytes).
constexpr std::size_t kMaxMetadataBytes = 16u << 20;

// Reads the granule list of a product metadata document. Band file names
// come from IMAGE_FILE elements (paths without extension, since 2016) or
// from IMAGE_ID elements (names inside GRANULE/<granule>/IMG_DATA, older
// products); ".jp2" is added. Refused: a document that is not XML or holds
// no granule with image files, and any name that is absolute, holds a ".."
// or empty component or a backslash (it would name a file outside the product).
TProductMetadata ParseProductMetadata(const std::string& xml);

// The files that a granule's metadata (MTD_TL.xml) names as masks of `type`
// ("MSK_CLASSI"), relative to the .SAFE folder as written; names that would
// lead outside the product are left out. Nothing for a document that is not
// readable XML or is too large to be granule metadata.
std::vector<std::string> ParseGranuleMaskFiles(const std::string& xml, const std::string& type);

// True when `relative` is a plain relative path: no leading "/", no "..",
// "." or empty component, no backslash, no ":" (drive letters), no control
// characters.
bool StaysInsideProduct(const std::string& relative);

// True when a file name is one of a product metadata file's names.
bool IsProductMetadataName(const std::string& fileName);

}  // namespace kel
