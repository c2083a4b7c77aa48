/*
 * Checks a batch for file conflicts before it runs, by asking a callback what each input would
 * read and write. NamedFileRefusal stops at the first list or run file that the named file
 * coincides with. OutputClashes instead gathers the writers of each resolved output place and
 * compares what they read. Both get by without an input the callback throws on, so one bad input
 * does not end the check.
 */
#include "core/RunFiles.h"

#include "core/Paths.h"

#include <set>

namespace kel {
namespace {

std::string Refusal(const TNamedFile& named, const std::string& which) {
  return named.option + " " + named.path + ": " + which + "; " + named.harm;
}

// When the two spellings differ, the message also gives the run's own name for the file, so the
// user can see why they are the same.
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

// One output of one input, and the run it is part of.
struct TWriter {
  std::string input;
  // Kept as resolved places in a set, so neither spelling nor order makes two runs over the same
  // files look different.
  std::set<std::string> reads;  // places
};

std::set<std::string> PlacesOf(const std::vector<std::string>& files) {
  std::set<std::string> places;
  for (const std::string& file : files) places.insert(ResolvedPlace(file));
  return places;
}

// Every output place with the inputs that would write it, in list order.
std::map<std::string, std::vector<TWriter>> WritersByPlace(const std::vector<std::string>& inputs,
                                                           const TRunFilesOf& filesOf) {
  std::map<std::string, std::vector<TWriter>> writers;
  std::set<std::string> seen;
  for (const std::string& input : inputs) {
    // An input listed twice is counted once. InputProblem comes before filesOf so that a pipe is
    // never opened.
    if (!seen.insert(input).second || InputProblem(input)) continue;
    TRunFiles run;
    try {
      run = filesOf(input);
    } catch (const std::exception&) {
      continue;  // the run itself will tell why the input cannot be read
    }
    const std::set<std::string> reads = PlacesOf(run.reads);
    // The set drops repeated names, so a run that lists an output twice is entered once for it.
    for (const std::string& output : std::set<std::string>(run.outputs.begin(), run.outputs.end()))
      if (!output.empty()) writers[ResolvedPlace(output)].push_back({input, reads});
  }
  return writers;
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
  // "-" is no file name here and is not compared.
  for (const std::string& list : lists)
    if (list != "-" && SameFileOrPlace(named.path, list))
      return Refusal(named, "that is the input list " + list);
  for (const std::string& input : inputs)
    if (const auto refusal = RefusalOfRun(named, RunFilesOrInput(input, filesOf))) return refusal;
  return std::nullopt;
}

std::map<std::string, std::string> OutputClashes(const std::vector<std::string>& inputs, const TRunFilesOf& filesOf) {
  std::map<std::string, std::string> clashes;
  // If B02 and B03 bring in the same set, their reads are equal and they do not clash; a B08 run
  // with other reads and the same output clashes with both, and each of the three gets an entry.
  // An input keeps the first clash found, in the order of the places.
  for (const auto& [place, writers] : WritersByPlace(inputs, filesOf))
    for (const TWriter& writer : writers)
      for (const TWriter& other : writers)
        if (other.reads != writer.reads && !clashes.count(writer.input)) {
          clashes[writer.input] = "Not converted: " + writer.input + " and " + other.input +
                                  " would both be written to " + place + ", one replacing the other";
        }
  return clashes;
}

}  // namespace kel
