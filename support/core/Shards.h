// A batch split over many workers: worker K of N takes the inputs whose
// 0-based place i in the whole list has i mod N = K, so every input goes to
// exactly one worker and no worker needs to know of the others.
#pragma once

#include "core/Environment.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kel {

struct TShard {
  unsigned index = 0;  // K, 0 <= K < N
  unsigned count = 1;  // N
};

// "K/N" with whole numbers, N from 1 and K below N. Throws
// std::invalid_argument with a message for the user.
TShard ParseShard(const std::string& text);

// K and N from the scheduler that started the worker, the first found of:
// a Slurm array job (K = (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN) /
// SLURM_ARRAY_TASK_STEP, the step 1 when unset; N = SLURM_ARRAY_TASK_COUNT),
// an AWS Batch array job (AWS_BATCH_JOB_ARRAY_INDEX, AWS_BATCH_JOB_ARRAY_SIZE)
// or a Kubernetes Indexed Job (JOB_COMPLETION_INDEX, SHARD_COUNT). Throws
// std::invalid_argument naming what is missing or wrong.
TShard ShardFromEnvironment(const TEnvironment& environment = ProcessEnvironment);

// "K/N" or "auto" as --shard takes it.
TShard ShardOf(const std::string& option, const TEnvironment& environment = ProcessEnvironment);

// The inputs of the shard, in their order.
std::vector<std::string> InputsOfShard(const std::vector<std::string>& inputs, const TShard& shard);

}  // namespace kel
