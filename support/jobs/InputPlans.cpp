#include "jobs/InputPlans.h"

namespace kel {

std::vector<TInputPlan> ProductPlans(const std::string& path, TProductColouring colouring) {
  const TProduct product = ReadProduct(path, colouring);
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
  if (!set.Refusal.empty()) return {set, set, {path}, {}, set.Refusal};
  const TBandSet files = WithNamesOnDisk(set);
  return {set, files, {path, files.Red, files.Green, files.Blue}, {}, {},
          {ScaleOfBandFile(files.Red), ScaleOfBandFile(files.Green), ScaleOfBandFile(files.Blue)}};
}

}  // namespace

TInputPlan Jpeg2000Plan(const std::string& path) { return PlanOfSet(path, Jpeg2000BandSet(path)); }

TInputPlan Sentinel2TiffPlan(const std::string& path) { return PlanOfSet(path, Sentinel2TiffBandSet(path)); }

std::string OutputFolderOf(const TInputPlan& plan, const std::string& given) {
  return given.empty() ? plan.OutputFolder : given;
}

}  // namespace kel
