// How a band's digital numbers read as reflectance, from where the input says
// it: a product's metadata (MTD_MSIL1C.xml, MTD_MSIL2A.xml), the metadata of
// the unpacked product a band file sits in, or a STAC item's asset. Since
// processing baseline 04.00 the values carry an offset:
//   reflectance = (value + offset) / quantification, 0 still meaning no data.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kel {

// A band's offset and quantification value, in digital numbers as the
// metadata gives them (offset -1000, quantification 10000 since 04.00).
struct TBandScale {
  double Offset = 0;
  double Quantification = 10000;
  // False when nothing said what the offset is: 0 is assumed.
  bool Known = false;
  // Where it came from, for the log and the command's output:
  // "MTD_MSIL2A.xml", "item raster:bands", "--offset"; empty when unknown.
  std::string Source;

  double Reflectance(double value) const { return (value + Offset) / Quantification; }
  double Value(double reflectance) const { return reflectance * Quantification - Offset; }
};

// "offset -1000 (MTD_MSIL2A.xml)", or "offset unknown" when nothing said.
std::string DescribeOffset(const TBandScale& scale);

// What a product metadata document says of its bands' values.
struct TProductRadiometry {
  // Level-1C QUANTIFICATION_VALUE or Level-2A BOA_QUANTIFICATION_VALUE.
  std::optional<double> Quantification;
  // RADIO_ADD_OFFSET / BOA_ADD_OFFSET by band_id; no list: no offsets.
  std::map<int, double> Offsets;
  // "04.00"; empty when the document does not say.
  std::string ProcessingBaseline;
};

// Reads a product metadata document; nothing found in a document that is not
// one (or too large to be one) leaves every field empty.
TProductRadiometry ParseProductRadiometry(const std::string& xml);

// band_id as the metadata counts bands: B1 ... B8 are 0 ... 7, B8A 8, B9 ... B12
// 9 ... 12; "B04" and "B4" alike, case-insensitive. None for other names.
std::optional<int> BandIdOf(const std::string& band);

// The band a band file's name names, upper case as ESA writes it: "B04" of
// "T33XWJ_20220413T150759_B04_10m.jp2", "19UDP_20170729_preview_B04.jp2" and
// "B04.tif"; "B8A" of "..._B8A_20m.jp2"; empty when none.
std::string BandOfFileName(const std::string& path);

// The scale of `band` ("B04") by what `radiometry` says, its source named
// `source`; unknown when the document gives no quantification value.
TBandScale ScaleOfBand(const TProductRadiometry& radiometry, const std::string& band, const std::string& source);

// The metadata file (MTD_MSIL2A.xml, MTD_MSIL1C.xml) of the unpacked .SAFE
// product that holds `bandPath` (a few folders up, as ESA lays products
// out), or the "product_metadata.xml" beside it in an Earth Search item
// folder; empty when there is none.
std::string ProductMetadataAbove(const std::string& bandPath);

// The scale of a band file: from the product it sits in, else unknown.
TBandScale ScaleOfBandFile(const std::string& bandPath);

// The scale a STAC item gives the asset `assetKey` (looked up
// case-insensitively): `raster:bands` `offset`/`scale`, or STAC 1.1's
// `raster:offset`/`raster:scale` on the asset, in reflectance units turned
// into digital numbers (-0.1 and 0.0001 are -1000 and 10000). Earth Search's
// legacy sentinel-2-l2a items always declare -0.1 whatever the data holds:
// their offset is decided by the item's processing baseline. Unknown when the
// item says nothing usable.
TBandScale ScaleOfItemAsset(const std::string& itemJson, const std::string& assetKey);

}  // namespace kel
