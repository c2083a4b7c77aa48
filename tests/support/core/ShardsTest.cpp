// Shards: K/N as given or from a scheduler's environment, and the inputs of
// each shard covering the list exactly once.
#include "core/Shards.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using kel::TShard;

namespace {

using Variables = std::map<std::string, std::string>;

kel::TEnvironment EnvironmentOf(const Variables& variables) {
  // The map is captured by copy, so the returned function stays valid after the caller's map is
  // gone. A variable that is not in the map gives nullopt, which is different from one set to an
  // empty text.
  return [variables](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

std::string Shown(const TShard& shard) { return std::to_string(shard.index) + "/" + std::to_string(shard.count); }

// The message of the std::invalid_argument that `call` throws; empty when none.
template <typename Call>
std::string Refusal(Call call) {
  // Only std::invalid_argument counts as a refusal; an exception of another type passes through
  // and fails the test.
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return {};
}

}  // namespace

TEST(Shards, ParseTakesKOverN) {
  const struct {
    // K counts from 0, so the last shard of 3 is 2/3.
    const char* text;
    unsigned index, count;
  } cases[] = {{"0/1", 0, 1}, {"0/3", 0, 3}, {"2/3", 2, 3}, {"41/1000", 41, 1000}};
  for (const auto& c : cases) {
    const TShard shard = kel::ParseShard(c.text);
    EXPECT_EQ(Shown(shard), Shown({c.index, c.count})) << c.text;
  }
}

TEST(Shards, ParseRefusesAnythingElse) {
  // 3/3 is refused because K must be below N. The pair of long numbers does keep K below N, but
  // neither fits in 32 bits, so they must be refused and not wrapped round to some other shard.
  for (const char* text : {"", "3", "3/", "/3", "3/3", "4/3", "0/0", "-1/3", "1/-3", "1 /3", "1/3x", "a/b", "1.0/3",
                           "99999999999/100000000000", "1/2/3"}) {
    const std::string message = Refusal([&] { kel::ParseShard(text); });
    EXPECT_NE(message, "") << "\"" << text << "\" was taken";
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the option's name.
    EXPECT_EQ(message.rfind("--shard", 0), 0u) << message;
  }
}

TEST(Shards, AutoTakesKAndNFromTheScheduler) {
  // For Slurm the index is (id - minimum) / step, with a step of 1 when none is set: id 14 from 10
  // in steps of 2 gives (14 - 10) / 2 = 2. The other two schedulers' indexes are used as they are.
  // In the last case Slurm's 1/2 wins over the 0/9 that the Kubernetes variables would give.
  const struct {
    const char* description;
    Variables variables;
    unsigned index, count;
  } cases[] = {
      {"Slurm from 0", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 2, 3},
      {"Slurm from 1", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 0, 4},
      {"Slurm with a step",
       {{"SLURM_ARRAY_TASK_ID", "14"},
        {"SLURM_ARRAY_TASK_MIN", "10"},
        {"SLURM_ARRAY_TASK_STEP", "2"},
        {"SLURM_ARRAY_TASK_COUNT", "5"}},
       2,
       5},
      {"AWS Batch", {{"AWS_BATCH_JOB_ARRAY_INDEX", "7"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "10"}}, 7, 10},
      {"Kubernetes", {{"JOB_COMPLETION_INDEX", "0"}, {"SHARD_COUNT", "2"}}, 0, 2},
      {"Slurm comes first",
       {{"SLURM_ARRAY_TASK_ID", "1"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_COUNT", "2"},
        {"JOB_COMPLETION_INDEX", "0"},
        {"SHARD_COUNT", "9"}},
       1,
       2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(kel::ShardFromEnvironment(EnvironmentOf(c.variables))), Shown({c.index, c.count})) << c.description;
    // The word "auto" must lead to the same shard as asking the environment directly.
    EXPECT_EQ(Shown(kel::ShardOf("auto", EnvironmentOf(c.variables))), Shown({c.index, c.count})) << c.description;
  }
}

TEST(Shards, AutoNamesWhatIsMissingOrWrong) {
  // A missing minimum is refused, not taken as 0, since id 1 is shard 0 in an array from 1 but
  // shard 1 in an array from 0. With id 5, minimum 1 and step 3, the distance 4 is no multiple of
  // 3, so no index fits. Id 7 from 0 gives index 7, which is past a count of 3.
  const struct {
    const char* description;
    Variables variables;
    std::vector<std::string> named;  // each in the message
  } cases[] = {
      {"nothing set", {}, {"SLURM_ARRAY_TASK_ID", "AWS_BATCH_JOB_ARRAY_INDEX", "JOB_COMPLETION_INDEX", "--shard K/N"}},
      {"Slurm without its count",
       {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "0"}},
       {"SLURM_ARRAY_TASK_COUNT"}},
      {"Slurm without its minimum",
       {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "2"}},
       {"SLURM_ARRAY_TASK_MIN"}},
      {"Slurm ids not evenly spaced",
       {{"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_STEP", "3"},
        {"SLURM_ARRAY_TASK_COUNT", "3"}},
       {"evenly spaced", "--shard K/N"}},
      {"Slurm id past the count",
       {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       {"7", "3"}},
      {"AWS Batch without its size", {{"AWS_BATCH_JOB_ARRAY_INDEX", "0"}}, {"AWS_BATCH_JOB_ARRAY_SIZE"}},
      {"Kubernetes without SHARD_COUNT", {{"JOB_COMPLETION_INDEX", "0"}}, {"SHARD_COUNT"}},
      {"no number", {{"JOB_COMPLETION_INDEX", "one"}, {"SHARD_COUNT", "2"}}, {"JOB_COMPLETION_INDEX", "\"one\""}},
      {"a count of 0", {{"AWS_BATCH_JOB_ARRAY_INDEX", "0"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "0"}}, {"at least 1"}},
  };
  for (const auto& c : cases) {
    const std::string message = Refusal([&] { kel::ShardFromEnvironment(EnvironmentOf(c.variables)); });
    // An empty message means that nothing was thrown, so the checks of its text below would say
    // nothing useful.
    ASSERT_NE(message, "") << c.description << ": taken";
    EXPECT_EQ(message.rfind("--shard auto", 0), 0u) << message;
    for (const std::string& name : c.named) EXPECT_NE(message.find(name), std::string::npos) << c.description << ": " << message;
  }
}

TEST(Shards, TheShardsOfAListCoverItExactlyOnceInOrder) {
  for (const std::size_t size : {0u, 1u, 5u, 6u, 7u}) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < size; ++i) inputs.push_back("in" + std::to_string(i));
    // A count of 8 is more than any of the list sizes, so some shards come out empty, which must
    // not be an error.
    for (const unsigned count : {1u, 2u, 3u, 8u}) {
      std::map<std::string, int> seen;
      for (unsigned index = 0; index < count; ++index) {
        const auto selected = kel::InputsOfShard(inputs, {index, count});
        for (std::size_t j = 0; j < selected.size(); ++j) {
          ++seen[selected[j]];
          // Inputs are dealt out in turn: of 7 inputs in 3 shards, shard 0 gets in0, in3 and in6,
          // shard 1 gets in1 and in4, and shard 2 gets in2 and in5.
          EXPECT_EQ(selected[j], "in" + std::to_string(index + j * count)) << size << " inputs, shard " << index << "/" << count;
        }
      }
      // An input that no shard took never enters the map, so the size shows what is missing, and
      // the counts below show what was taken twice.
      EXPECT_EQ(seen.size(), size) << count << " shards";
      for (const auto& [input, times] : seen) EXPECT_EQ(times, 1) << input;
    }
  }
}
