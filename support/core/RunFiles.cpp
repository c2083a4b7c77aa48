#include "core/RunFiles.h"

#include "core/Paths.h"

namespace kel {
namespace {

std::string Refusal(const TNamedFile& named, const std::string& which) {
  return named.option + " " + named.path + ": " + which + "; " + named.harm;
}

std::string Refusal(const TNamedFile& named, const std::string& file, const std::string& how) {
  return Refusal(named, file == named.path ? "the run " + how + " that file" : "that is " + file + ", which the run " + how);
}

std::optional<std::string> RefusalOfRun(const TNamedFile& named, const TRunFiles& run) {
  for (const std::string& read : run.reads)
    if (!read.empty() && SameFileOrPlace(named.path, read)) return Refusal(named, read, "reads");
  for (const auto* written : {&run.outputs, &run.besides})
    for (const std::string& file : *written)
      if (!file.empty() && SameFileOrPlace(named.path, file)) return Refusal(named, file, "writes");
  return std::nullopt;
}

}  // namespace

TRunFiles RunFilesOrInput(const std::string& input, const TRunFilesOf& filesOf) {
  if (InputProblem(input)) return {{input}, {}, {}};
  try {
    return filesOf(input);
  } catch (const std::exception&) {
    return {{input}, {}, {}};
  }
}

std::optional<std::string> NamedFileRefusal(const TNamedFile& named, const std::vector<std::string>& inputs,
                                            const std::vector<std::string>& lists, const TRunFilesOf& filesOf) {
  for (const std::string& list : lists)
    if (list != "-" && SameFileOrPlace(named.path, list))
      return Refusal(named, "that is the input list " + list);
  for (const std::string& input : inputs)
    if (const auto refusal = RefusalOfRun(named, RunFilesOrInput(input, filesOf))) return refusal;
  return std::nullopt;
}

}  // namespace kel
