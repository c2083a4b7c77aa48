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

TInputPlan Jpeg2000Plan(const std::string& path) {
  const TBandSet set = Jpeg2000BandSet(path);
  if (!set.Refusal.empty()) return {set, set, {path}, {}, set.Refusal};
  const TBandSet files = WithNamesOnDisk(set);
  return {set, files, {path, files.Red, files.Green, files.Blue}, {}, {},
          {ScaleOfBandFile(files.Red), ScaleOfBandFile(files.Green), ScaleOfBandFile(files.Blue)}};
}

TGdalBandScales GdalScalesOf(const TInputPlan& plan) {
  TGdalBandScales scales;
  for (const TBandScale& scale : plan.Scales) {
    if (!scale.Known) return {};
    scales.push_back({scale.Offset / scale.Quantification, 1 / scale.Quantification});
  }
  return scales;
}

std::string DescribeScales(const TInputPlan& plan) {
  if (GdalScalesOf(plan).empty()) return {};
  const auto& s = plan.Scales;
  if (s[0].Offset == s[1].Offset && s[0].Offset == s[2].Offset && s[0].Source == s[1].Source &&
      s[0].Source == s[2].Source)
    return "Band values: " + DescribeOffset(s[0]);
  return "Band values: red " + DescribeOffset(s[0]) + ", green " + DescribeOffset(s[1]) + ", blue " +
         DescribeOffset(s[2]);
}

std::string OutputFolderOf(const TInputPlan& plan, const std::string& given) {
  return given.empty() ? plan.OutputFolder : given;
}

}  // namespace kel
