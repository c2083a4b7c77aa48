// What a run makes of one input, for both programs: a product gives one
// output per granule, a band file the one of its set. Each plan names every
// file the run reads, which no output may replace, and where outputs go.
#pragma once

#include "bands/BandSets.h"
#include "geo/GdalScales.h"
#include "products/Reflectance.h"
#include "products/Products.h"

#include <array>
#include <string>
#include <vector>

namespace kel {

struct TInputPlan {
  // The set as formed from the given name (it names the outputs) and as its
  // files are named on disk (they are read); the same for products.
  TBandSet Set;
  TBandSet Files;
  // Every file the run reads: the given one, the set's files, a product's
  // zip or metadata. An output never replaces one of them.
  std::vector<std::string> Inputs;
  // Where outputs go unless the run is given a folder: the folder that holds
  // a product; empty for beside the input.
  std::string OutputFolder;
  // Why nothing is made of it; empty when it can run.
  std::string Refusal;
  // How the values of the red, green and blue bands read as reflectance.
  std::array<TBandScale, 3> Scales = {};
  // What an item lacks that a run goes on without: a Level-2A item's scene
  // classification (no cloud mask), its bands' offset. Empty when nothing.
  std::string NoMask = {}, NoOffset = {};
};

// One plan per granule of a product, in the colouring asked for; a product
// that cannot be read gives one plan that says why.
std::vector<TInputPlan> ProductPlans(const std::string& path, TProductColouring colouring);

// The plan of a JPEG 2000 band file: the set of its name
// (Jpeg2000BandSet), refused when the name forms none that may be converted.
TInputPlan Jpeg2000Plan(const std::string& path);

// The same for a Sentinel-2 band as a GeoTIFF (Sentinel2TiffBandSet).
TInputPlan Sentinel2TiffPlan(const std::string& path);

// One plan per item of a STAC document (an item file or an item
// collection): its red, green and blue bands (near infrared, red and green
// in false colour) by asset key, its scene classification as the cloud mask,
// the scales the item gives; the output named after the item's id (with
// "_NIR" in false colour), beside the item file. A document that cannot be
// read gives one plan that says why, an item that is no Sentinel-2 item or
// lacks a band one that says so.
std::vector<TInputPlan> ItemPlans(const std::string& path, TProductColouring colouring);

// The warnings a run of the plan gives before it reads: "Cloud mask not
// used: ..." when `maskWanted`, "Offset unknown, 0 used: ...".
std::vector<std::string> WarningsOf(const TInputPlan& plan, bool maskWanted);

// The plan's scales as GDAL keeps them: Scale 1/quantification, Offset
// offset/quantification (0.0001 and -0.1 since 04.00). None unless every
// band's is known.
TGdalBandScales GdalScalesOf(const TInputPlan& plan);

// "Band values: offset -1000 (MTD_MSIL2A.xml)", each band's when they
// differ; empty when the plan knows no scale.
std::string DescribeScales(const TInputPlan& plan);

// Every plan an input gives: one per granule of a product (ProductPlans) or
// item of a STAC document (ItemPlans), the set of a Sentinel-2 band file
// (JPEG 2000 or GeoTIFF); none for a file of any other kind.
std::vector<TInputPlan> PlansOfInput(const std::string& path, TProductColouring colouring);

// The folder an output goes into: `given` (a command's --output-dir) when
// not empty, else the plan's.
std::string OutputFolderOf(const TInputPlan& plan, const std::string& given);

}  // namespace kel
