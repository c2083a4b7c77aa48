/*
 * Works out which part of a batch this process takes, and picks its inputs. ShardOf sends "auto"
 * to the variables of the job scheduler and other text to ParseShard. Both ways end in Checked, so
 * a shard they return has a count of at least 1 and a zero-based index below it. InputsOfShard
 * relies on that count to move forward. The processes do not talk to each other: the shares fit
 * together only if each is given the same list in the same order.
 */
#include "core/Shards.h"

#include <charconv>
#include <stdexcept>

namespace kel {
namespace {

std::optional<unsigned> WholeNumber(const std::string& text) {
  unsigned value = 0;
  // from_chars takes no leading space or sign and reports overflow as an error; comparing the end
  // refuses trailing text, as in "4x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

TShard Checked(unsigned index, unsigned count, const std::string& source) {
  if (count == 0) throw std::invalid_argument(source + ": the number of shards must be at least 1");
  if (index >= count)
    throw std::invalid_argument(source + ": shard " + std::to_string(index) + " is not below the number of shards " +
                                std::to_string(count));
  return {index, count};
}

// A variable that must be set and hold a whole number.
unsigned Number(const TEnvironment& environment, const std::string& name, const std::string& scheduler) {
  const std::optional<std::string> value = environment(name);
  if (!value) throw std::invalid_argument("--shard auto: " + scheduler + " sets no " + name);
  const auto number = WholeNumber(*value);
  if (!number) throw std::invalid_argument("--shard auto: " + name + " is not a whole number: \"" + *value + "\"");
  return *number;
}

TShard SlurmShard(const TEnvironment& environment) {
  const std::string scheduler = "the Slurm array job";
  const unsigned id = Number(environment, "SLURM_ARRAY_TASK_ID", scheduler);
  const unsigned min = Number(environment, "SLURM_ARRAY_TASK_MIN", scheduler);
  // Only the step may be unset, and then counts as 1; a step that is set but is no number still
  // throws.
  const unsigned step = environment("SLURM_ARRAY_TASK_STEP") ? Number(environment, "SLURM_ARRAY_TASK_STEP", scheduler) : 1;
  const unsigned count = Number(environment, "SLURM_ARRAY_TASK_COUNT", scheduler);
  // An array of ids that are not evenly spaced ("--array=1,4,5") has no
  // place that follows from the id alone.
  if (id < min || step == 0 || (id - min) % step != 0)
    throw std::invalid_argument("--shard auto: the Slurm array's task ids are not evenly spaced from " +
                                std::to_string(min) + "; give --shard K/N");
  // Ids 3, 5 and 7 have min 3 and step 2, so task 7 becomes index (7 - 3) / 2 = 2 of 3.
  return Checked((id - min) / step, count, "--shard auto (Slurm)");
}

}  // namespace

TShard ParseShard(const std::string& text) {
  const auto slash = text.find('/');
  const auto index = WholeNumber(text.substr(0, slash));
  // Without a slash there is no count and the text is refused; in "1/2/3" the count would be
  // "2/3", which is no whole number.
  const auto count = slash == std::string::npos ? std::nullopt : WholeNumber(text.substr(slash + 1));
  if (!index || !count) throw std::invalid_argument("--shard takes K/N (such as 0/4) or auto, not \"" + text + "\"");
  return Checked(*index, *count, "--shard " + text);
}

TShard ShardFromEnvironment(const TEnvironment& environment) {
  // The first scheduler whose variable is set decides; if its other variables are missing or
  // wrong, that is an error and the next one is not tried.
  if (environment("SLURM_ARRAY_TASK_ID")) return SlurmShard(environment);
  if (environment("AWS_BATCH_JOB_ARRAY_INDEX")) {
    const std::string scheduler = "the AWS Batch array job";
    return Checked(Number(environment, "AWS_BATCH_JOB_ARRAY_INDEX", scheduler),
                   Number(environment, "AWS_BATCH_JOB_ARRAY_SIZE", scheduler), "--shard auto (AWS Batch)");
  }
  if (environment("JOB_COMPLETION_INDEX")) {
    const std::string scheduler = "the Kubernetes Indexed Job (set it to the job's completions)";
    return Checked(Number(environment, "JOB_COMPLETION_INDEX", scheduler), Number(environment, "SHARD_COUNT", scheduler),
                   "--shard auto (Kubernetes)");
  }
  throw std::invalid_argument(
      "--shard auto: no array job in the environment: none of SLURM_ARRAY_TASK_ID (Slurm), "
      "AWS_BATCH_JOB_ARRAY_INDEX (AWS Batch) or JOB_COMPLETION_INDEX (Kubernetes) is set; give --shard K/N");
}

TShard ShardOf(const std::string& option, const TEnvironment& environment) {
  return option == "auto" ? ShardFromEnvironment(environment) : ParseShard(option);
}

std::vector<std::string> InputsOfShard(const std::vector<std::string>& inputs, const TShard& shard) {
  std::vector<std::string> selected;
  // Inputs are dealt out in turn: of 10 inputs, shard 1/4 takes positions 1, 5 and 9. Shares
  // differ by one input at most, and a shard whose index is past the end of the list gets none.
  for (std::size_t i = shard.index; i < inputs.size(); i += shard.count) selected.push_back(inputs[i]);
  return selected;
}

}  // namespace kel
