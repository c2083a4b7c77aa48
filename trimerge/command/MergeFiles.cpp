/*
 * Lists the files one merge touches by asking the same planning functions that the merge itself
 * uses, so both agree on inputs and output names.
 */
#include "command/MergeFiles.h"

#include "core/OutputLock.h"
#include "geo/SideFiles.h"
#include "jobs/InputPlans.h"
#include "products/Products.h"

namespace trimerge {

kel::TRunFiles MergeFilesOf(const std::string& file, const TMergeOptions& options) {
  kel::TRunFiles files{{file}, ExpectedOutputPaths(file, options), {}, ExpectedOutputPaths(file, options, true)};
  const std::vector<kel::TInputPlan> plans =
      kel::IsProductInput(file) ? kel::ProductPlans(file, kel::ColouringOf(options.ProductFalseColour))
                                : std::vector<kel::TInputPlan>{kel::Jpeg2000Plan(file)};
  for (const kel::TInputPlan& plan : plans) files.reads.insert(files.reads.end(), plan.Inputs.begin(), plan.Inputs.end());
  // Three names for each output whatever its format: two outputs add six entries, listed whether
  // or not the files will be written.
  for (const std::string& output : files.outputs)
    files.besides.insert(files.besides.end(),
                         {kel::WorldFileNameOf(output), kel::AuxXmlNameOf(output), kel::OutputLockPathOf(output)});
  return files;
}

}  // namespace trimerge
