// A folder of files served by the range server for one test, with reader
// options that keep tests quick: small blocks, short backoffs.
#pragma once

#include "TestFolder.h"
#include "support/sources/RangeServer.h"
#include "sources/RemoteFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

// Bytes unlike any shifted copy of themselves, so a misplaced range shows.
inline std::string SomeBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

inline kel::TRemoteOptions QuickOptions() {
  kel::TRemoteOptions options;
  options.BlockBytes = 64 * 1024;
  options.CachedBlocks = 4;
  options.Retry = {3, std::chrono::milliseconds(5)};
  return options;
}

class ServedFolderTest : public ::testing::Test {
 protected:
  // Writes `bytes` as `name` (folders made) and returns its URL.
  std::string Serve(const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = Folder / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return Server.Url("/" + name);
  }

  std::unique_ptr<kel::TRemoteFile> Open(const std::string& url, const kel::TRemoteOptions& options = QuickOptions()) {
    return kel::TRemoteFile::Open(url, options, Failure);
  }

  TestFolder Folder;
  TRangeServer Server{Folder.path()};
  kel::TRemoteFailure Failure;
};
