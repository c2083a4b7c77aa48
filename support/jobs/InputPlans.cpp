/*
 * Turns the path of an input into the plans a run follows: which files to read, how their values
 * scale, where outputs go, or why nothing can be made. PlansOfInput picks the kind of input and
 * hands it to the maker of plans for that kind; WarningsOf, GdalScalesOf and DescribeScales then
 * only read a finished plan. A refusal travels inside a plan, so an empty list from PlansOfInput
 * is no error text but a sign that no kind matched. Documents fetched from URLs are kept in a
 * cache that all threads share.
 */
#include "jobs/InputPlans.h"

#include "archive/InputBytes.h"
#include "core/Paths.h"
#include "jobs/BandDecoding.h"
#include "products/ProductMetadata.h"
#include "sources/PcSigning.h"
#include "sources/StacItems.h"

#include <FreeImage.h>

#include <map>
#include <mutex>

namespace kel {

std::vector<TInputPlan> ProductPlans(const std::string& path, TProductColouring colouring) {
  const TProduct product = ReadProduct(path, colouring);
  // The refused plan still names the path and the source, and its empty sets must not be read.
  if (!product.Refusal.empty())
    return {TInputPlan{{}, {}, {path, product.Source}, product.OutputFolder, product.Refusal}};
  std::vector<TInputPlan> plans;
  for (const TBandSet& set : product.Sets)
    plans.push_back({set, set, {path, product.Source, set.Red, set.Green, set.Blue}, product.OutputFolder, {},
                     ScalesOfSet(product, set)});
  return plans;
}

namespace {

TInputPlan PlanOfSet(const std::string& path, const TBandSet& set) {
  // Leaves before the names on disk are looked up and the scales read, so a refused plan has no
  // known scale.
  if (!set.Refusal.empty()) return {set, set, {path}, {}, set.Refusal};
  const TBandSet files = WithNamesOnDisk(set);
  // A set read from URLs has no folder of its own to write into.
  return {set, files, {path, files.Red, files.Green, files.Blue}, NamesUrl(path) ? "./" : std::string(), {},
          {ScaleOfBandFile(files.Red), ScaleOfBandFile(files.Green), ScaleOfBandFile(files.Blue)}};
}

// A document of an item input: a URL's is fetched once for the process,
// since the checks before a batch and the run itself each plan the input.
bool ReadItemDocument(const std::string& path, std::uint64_t limit, std::string& text, std::string& why) {
  // A local file is read anew each time, so a change to it between two plans is seen.
  if (!NamesUrl(path)) return ReadWholeInput(path, limit, text, why);
  static std::mutex guard;
  static std::map<std::string, std::string> fetched;
  {
    // The lock is held for the lookup only, not for the download, so a slow server does not hold
    // up threads that want other documents. Two threads may then fetch the same URL at once.
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto known = fetched.find(path); known != fetched.end()) {
      text = known->second;
      return true;
    }
  }
  // A failure is not remembered: the next call for the URL tries again.
  if (!ReadWholeInput(path, limit, text, why)) return false;
  const std::lock_guard<std::mutex> lock(guard);
  // When another thread stored the URL first, emplace leaves that entry alone, and this caller
  // keeps the text it fetched itself.
  fetched.emplace(path, text);
  return true;
}

// The scale the item gives the asset, else what its product metadata asset
// says when that can be read.
TBandScale ScaleOfAsset(const TStacItem& item, const TItemAsset& asset) {
  const TBandScale scale = ScaleOfItemAsset(item.Json, asset.Key);
  std::string document, why;
  // The order of the tests matters: the metadata is read only when the item gives no scale and has
  // such an asset. If the read fails, the unknown scale is returned and the reason is dropped;
  // NoteWhatItemLacks makes a warning of it later.
  if (scale.Known || !item.ProductMetadata ||
      !ReadItemDocument(item.ProductMetadata->Href, kMaxMetadataBytes, document, why))
    return scale;
  return ScaleOfBand(ParseProductRadiometry(document), BandOfFileName(asset.Href),
                     FileNameOf(item.ProductMetadata->Href));
}

// Level-1C items have no scene classification by nature; a Level-2A item
// without one is unusual enough to be said.
void NoteWhatItemLacks(const TStacItem& item, TInputPlan& plan) {
  // Either text may tell the level, in any case: the collection "sentinel-2-l2a" matches once in
  // capitals. The space keeps an id's end and a collection's start from forming "L2A" together.
  const bool level2A = UpperAscii(item.Id + " " + item.Collection).find("L2A") != std::string::npos;
  if (level2A && !item.SceneClassification)
    plan.NoMask = "item " + item.Id + " has no scene classification (SCL) asset";
  // One unknown band is enough for the warning, just as GdalScalesOf then gives no scales at all.
  const bool scaled = plan.Scales[0].Known && plan.Scales[1].Known && plan.Scales[2].Known;
  if (!scaled)
    plan.NoOffset = "item " + item.Id + " gives no offset for its bands" +
                    (item.ProductMetadata ? std::string(", nor does its product metadata")
                                          : std::string(" and has no product metadata asset"));
}

TInputPlan PlanOfItem(const std::string& path, const TStacItem& item, TProductColouring colouring) {
  TInputPlan plan;
  // Set before the first return, so that a refused plan names its input too.
  plan.Inputs = {path};
  // Beside an item file; an item read from a URL gives the current folder.
  plan.OutputFolder = NamesUrl(path) || FolderOf(path).empty() ? std::string("./") : FolderOf(path);
  if (!item.Refusal.empty()) {
    plan.Refusal = item.Refusal;
    return plan;
  }
  const bool falseColour = colouring == TProductColouring::FalseColour;
  // Must come before the bands are picked, since the near-infrared asset is dereferenced there.
  if (falseColour && !item.Nir) {
    plan.Refusal = "item " + item.Id + " has no near-infrared band asset for false colour";
    return plan;
  }
  // False colour moves each band one place on: near infrared is shown as red, red as green, green
  // as blue, and the blue asset is not used. Red, green and blue are dereferenced unchecked, so an
  // item without a Refusal must have them.
  const TItemAsset& red = falseColour ? *item.Nir : *item.Red;
  const TItemAsset& green = falseColour ? *item.Red : *item.Green;
  const TItemAsset& blue = falseColour ? *item.Green : *item.Blue;
  plan.Set = {red.Href, green.Href, blue.Href, FileNameOf(red.Href), item.Id + (falseColour ? "_NIR" : "")};
  // The list has to exist before a mask is added through it; without a classification it stays
  // present but empty.
  plan.Set.CloudMasks = std::vector<std::string>();
  if (item.SceneClassification) plan.Set.CloudMasks->push_back(item.SceneClassification->Href);
  // Copied once the set is complete; a later change to Set would not reach Files.
  plan.Files = plan.Set;
  plan.Inputs.insert(plan.Inputs.end(), {red.Href, green.Href, blue.Href});
  // In the order of the set, not of the item: in false colour the first scale is the near-infrared
  // band's. NoteWhatItemLacks reads these scales and so has to follow.
  plan.Scales = {ScaleOfAsset(item, red), ScaleOfAsset(item, green), ScaleOfAsset(item, blue)};
  NoteWhatItemLacks(item, plan);
  // The Planetary Computer signs its blobs per collection.
  for (const std::string& href : plan.Inputs) NoteHrefCollection(href, item.Collection);
  // Inputs does not hold the classification, so the loop above has not noted it.
  if (item.SceneClassification) NoteHrefCollection(item.SceneClassification->Href, item.Collection);
  return plan;
}

}  // namespace

std::vector<TInputPlan> ItemPlans(const std::string& path, TProductColouring colouring) {
  std::string json, why;
  TStacDocument document;
  if (!ReadItemDocument(path, kMaxStacBytes, json, why)) document.Refusal = why;
  else document = ParseStacDocument(json, path);
  if (!document.Refusal.empty()) return {TInputPlan{{}, {}, {path}, {}, document.Refusal}};
  std::vector<TInputPlan> plans;
  // An item that is refused gives its own plan, and the document's other items still run.
  for (const TStacItem& item : document.Items) plans.push_back(PlanOfItem(path, item, colouring));
  return plans;
}

TInputPlan Jpeg2000Plan(const std::string& path) { return PlanOfSet(path, Jpeg2000BandSet(path)); }

TInputPlan Sentinel2TiffPlan(const std::string& path) { return PlanOfSet(path, Sentinel2TiffBandSet(path)); }

std::vector<std::string> WarningsOf(const TInputPlan& plan, bool maskWanted) {
  std::vector<std::string> warnings;
  if (maskWanted && !plan.NoMask.empty()) warnings.push_back("Cloud mask not used: " + plan.NoMask);
  if (!plan.NoOffset.empty()) warnings.push_back("Offset unknown, 0 used: " + plan.NoOffset);
  return warnings;
}

TGdalBandScales GdalScalesOf(const TInputPlan& plan) {
  TGdalBandScales scales;
  for (const TBandScale& scale : plan.Scales) {
    // Drops the scales gathered so far as well, since a shorter list would no longer match the
    // three bands.
    if (!scale.Known) return {};
    // GDAL computes raw * scale + offset, so the offset has to be divided too: with -1000 and
    // 10000, a raw 3000 reads as 3000 * 0.0001 - 0.1 = 0.2.
    scales.push_back({scale.Offset / scale.Quantification, 1 / scale.Quantification});
  }
  return scales;
}

std::string DescribeScales(const TInputPlan& plan) {
  // Used as the test that all three scales are known.
  if (GdalScalesOf(plan).empty()) return {};
  const auto& s = plan.Scales;
  // Equal offsets from different sources are still listed band by band, so that each source is
  // named.
  if (s[0].Offset == s[1].Offset && s[0].Offset == s[2].Offset && s[0].Source == s[1].Source &&
      s[0].Source == s[2].Source)
    return "Band values: " + DescribeOffset(s[0]);
  return "Band values: red " + DescribeOffset(s[0]) + ", green " + DescribeOffset(s[1]) + ", blue " +
         DescribeOffset(s[2]);
}

std::vector<TInputPlan> PlansOfInput(const std::string& path, TProductColouring colouring) {
  if (IsStacInput(path)) return ItemPlans(path, colouring);
  if (IsProductInput(path)) return ProductPlans(path, colouring);
  // Asked last, because it may have to read the file's first bytes.
  const FREE_IMAGE_FORMAT format = InputFormatOf(path);
  if (format == FIF_JP2) return {Jpeg2000Plan(path)};
  if (format == FIF_TIFF && IsSentinel2TiffBand(path)) return {Sentinel2TiffPlan(path)};
  return {};
}

std::string OutputFolderOf(const TInputPlan& plan, const std::string& given) {
  return given.empty() ? plan.OutputFolder : given;
}

}  // namespace kel
