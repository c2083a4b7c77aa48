// STAC items of Sentinel-2 as the cloud archives serve them (Earth Search,
// Planetary Computer, the Copernicus Data Space, items made by stactools):
// which asset holds each band, the scene classification and the product's
// metadata, found by asset key. A document is one item (a Feature) or an
// ItemCollection, whose items are each an input of their own ("next" links
// are not followed). Hrefs are resolved against the item's own location.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kel {

// An asset chosen for a role: its key as the item writes it and its href,
// resolved.
struct TItemAsset {
  std::string Key;
  std::string Href;
};

struct TStacItem {
  std::string Id;
  std::string Collection;
  std::optional<TItemAsset> Red, Green, Blue, Nir, SceneClassification, ProductMetadata;
  // The item's JSON, for what else it says of its assets (their scales).
  std::string Json;
  // Why no picture can be made of it; empty when it can.
  std::string Refusal;
};

struct TStacDocument {
  std::vector<TStacItem> Items;
  std::string Refusal;  // the whole document cannot be read
};

// STAC documents larger than this are not read (real items hold some tens of
// kilobytes, a page of a search some megabytes).
constexpr std::size_t kMaxStacBytes = 64u << 20;

// The items of `json`, read from `location` (a path or URL). Each band is
// looked up by its keys case-insensitively: red as "red", "B04" or
// "B04_10m", green "green", "B03", "B03_10m", blue "blue", "B02",
// "B02_10m", near infrared "nir", "B08", "B08_10m", the scene
// classification "scl", "SCL", "SCL_20m", the metadata "product_metadata",
// "product-metadata", "granule_metadata"; a key's "-jp2" twin only when the
// key itself (a COG) is missing. An item that is not of Sentinel-2 is
// refused, as is one without the red, green or blue band.
TStacDocument ParseStacDocument(const std::string& json, const std::string& location);

// `href` resolved against the location of the document that gives it: an
// absolute URL or path as it is, a relative one against the document's
// folder; "file://" taken off.
std::string ResolveHref(const std::string& href, const std::string& location);

// Whether an input names a STAC document: a ".json" file or URL.
bool IsStacInput(const std::string& path);

}  // namespace kel
