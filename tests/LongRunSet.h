// A band set whose runs last a few seconds (2048 x 2048, many small tiles),
// long enough to watch a run's progress, stop it or signal it mid-way. Made
// once per test program and shared by its tests; copy it before writing
// beside it.
#pragma once

#include "BandSetGenerator.h"
#include "TestFolder.h"

#include <memory>
#include <string>

inline const TestFolder& LongRunSet(const std::string& tile) {
  static const auto folder = [&tile] {
    auto made = std::make_unique<TestFolder>();
    fixtures::WriteBandSet(made->path(), 2048, 2048, {"B02", "B03", "B04"}, tile, {128, 4, 2});
    return made;
  }();
  return *folder;
}
