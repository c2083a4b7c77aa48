// The bytes of an input file named by its path, read at any offset, whether
// the path names a plain file or a member of a zip (ZipPath.h). Nothing is
// ever unpacked to disk. Each instance reads on its own, so one decoder per
// thread may each hold one over the same member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kel {

class TInputBytes {
 public:
  virtual ~TInputBytes() = default;

  // The input at `path`: a regular file, or a zip's member that may be read,
  // or a URL when remote reading is installed (SetRemoteInputOpener). None,
  // with `why`, when it is neither.
  static std::unique_ptr<TInputBytes> Open(const std::string& path, std::string& why);

  virtual std::uint64_t Size() const = 0;

  // Up to `n` bytes from `offset`; fewer only at the end of the input or on
  // a failure, which Error() then tells.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;

  const std::string& Error() const { return FError; }

 protected:
  std::string FError;
};

// Opens URLs (a path with a scheme: "https://", "s3://"). Installed by the
// library that reads them (sources/RemoteReading.h), which this one must
// not depend on; without it a URL is opened as a local path.
using TRemoteInputOpener = std::function<std::unique_ptr<TInputBytes>(const std::string& url, std::string& why)>;
void SetRemoteInputOpener(TRemoteInputOpener opener);

// Whether `path` names a regular file or a zip's member that may be read.
bool InputExists(const std::string& path);

// The whole input, refused when it is larger than `limit` bytes.
bool ReadWholeInput(const std::string& path, std::uint64_t limit, std::string& bytes, std::string& why);

}  // namespace kel
