/*
 * Adapts TRemoteFile to TInputBytes, handing failures on as text, and registers this opener
 * together with GDAL's remote reading.
 */
#include "sources/RemoteReading.h"

#include "sources/GdalRemote.h"
#include "sources/RemoteFile.h"

#include <mutex>

namespace kel {
namespace {

class TRemoteInputBytes : public TInputBytes {
 public:
  explicit TRemoteInputBytes(std::unique_ptr<TRemoteFile> file) : FFile(std::move(file)) {}

  std::uint64_t Size() const override { return FFile->Size(); }

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    const std::size_t got = FFile->ReadAt(offset, buffer, n);
    // A short count alone may just be the end of the file, so the error is set only when the file
    // reports a failure.
    if (got < n && FFile->Failure()) FError = FFile->Failure()->Reason;
    return got;
  }

 private:
  std::unique_ptr<TRemoteFile> FFile;
};

}  // namespace

std::unique_ptr<TInputBytes> OpenRemoteInput(const std::string& url, std::string& why) {
  TRemoteFailure failure;
  // Default options name no collection, so signing depends on the one noted for the URL.
  std::unique_ptr<TRemoteFile> file = TRemoteFile::Open(url, {}, failure);
  if (!file) {
    why = failure.Reason;
    return nullptr;
  }
  return std::make_unique<TRemoteInputBytes>(std::move(file));
}

void InstallRemoteReading() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetRemoteInputOpener(&OpenRemoteInput);
    InstallGdalRemote();
  });
}

}  // namespace kel
