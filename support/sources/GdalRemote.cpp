/*
 * Turns GDAL's virtual file calls into reads of a TRemoteFile. Install registers the callbacks
 * under the prefix; Open then makes a TOpenFile, which GDAL passes back as the handle until Close
 * deletes it. The position lives in that handle: Read and Seek move it, while ReadMultiRange takes
 * its own offsets and leaves it alone. Stat and Open share a table of sizes under a mutex, filled
 * by each successful open and asked by later stats.
 */
#include "sources/GdalRemote.h"

#include "sources/RemoteFile.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

namespace kel {
namespace {

constexpr const char* kPrefix = "/vsiremote/";
constexpr std::size_t kKnownSizes = 256;

struct TOpenFile {
  std::unique_ptr<TRemoteFile> File;
  vsi_l_offset Position = 0;
  bool Eof = false;
};

// Sizes of files opened before, so GDAL's stat before each open costs no
// request of its own.
std::mutex SizesMutex;
std::map<std::string, std::uint64_t> Sizes;

void KnowSize(const std::string& url, std::uint64_t size) {
  const std::lock_guard<std::mutex> lock(SizesMutex);
  // A full table is emptied whole rather than trimmed; a forgotten size only costs the next stat
  // an open.
  if (Sizes.size() >= kKnownSizes) Sizes.clear();
  Sizes[url] = size;
}

std::optional<std::uint64_t> KnownSize(const std::string& url) {
  const std::lock_guard<std::mutex> lock(SizesMutex);
  const auto found = Sizes.find(url);
  return found == Sizes.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
}

std::unique_ptr<TRemoteFile> OpenFile(const char* url) {
  TRemoteFailure failure;
  std::unique_ptr<TRemoteFile> file = TRemoteFile::Open(url, {}, failure);
  if (!file) {
    errno = ENOENT;
    return nullptr;
  }
  KnowSize(url, file->Size());
  return file;
}

int Stat(void*, const char* url, VSIStatBufL* stat, int) {
  std::optional<std::uint64_t> size = KnownSize(url);
  if (!size) {
    // An unknown size is learnt by opening the file and dropping it again, which also records the
    // size for the next stat.
    const std::unique_ptr<TRemoteFile> file = OpenFile(url);
    if (!file) return -1;
    size = file->Size();
  }
  *stat = VSIStatBufL{};
  stat->st_size = static_cast<off_t>(*size);
  stat->st_mode = S_IFREG | 0444;
  return 0;
}

void* Open(void*, const char* url, const char* access) {
  // "r" and "rb" pass; "w", "a" and "r+" are refused here, before a request is made.
  if (access[0] != 'r' || std::string(access).find('+') != std::string::npos) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s%s is read-only", kPrefix, url);
    errno = EACCES;
    return nullptr;
  }
  std::unique_ptr<TRemoteFile> file = OpenFile(url);
  if (!file) {
    const std::optional<TRemoteFailure> failure = LastRemoteFailure();
    CPLError(CE_Failure, CPLE_OpenFailed, "%s", failure ? failure->Message.c_str() : url);
    return nullptr;
  }
  // GDAL owns the raw pointer from here on; Close is what frees it and the file inside.
  return new TOpenFile{std::move(file)};
}

size_t Read(void* handle, void* buffer, size_t size, size_t count) {
  auto& open = *static_cast<TOpenFile*>(handle);
  if (size == 0 || count == 0) return 0;
  const std::size_t got = open.File->ReadAt(open.Position, buffer, size * count);
  open.Position += got;
  if (got < size * count) {
    // A short read is an error only when a failure is recorded and bytes of the file remain;
    // otherwise it is the plain end of the file.
    if (open.File->Failure() && open.Position < open.File->Size()) {
      CPLError(CE_Failure, CPLE_FileIO, "%s", open.File->Failure()->Message.c_str());
    } else {
      open.Eof = true;
    }
  }
  // Counts whole items, as fread does: 10 bytes got for three items of 4 return 2, though Position
  // has moved by all 10.
  return got / size;
}

// GDAL's GeoTIFF reader asks for all the tiles of a read at once when the
// file system says it does so well: they then cost a request or two rather
// than one each, which over a link of some tens of milliseconds is most of
// a reduced read's time.
int ReadMultiRange(void* handle, int count, void** buffers, const vsi_l_offset* offsets, const size_t* sizes) {
  auto& open = *static_cast<TOpenFile*>(handle);
  // Tested before the vector is built, as a negative count would give it a range that runs
  // backwards.
  if (count <= 0) return 0;
  const std::vector<std::uint64_t> starts(offsets, offsets + count);
  if (open.File->ReadRanges(starts.size(), buffers, starts.data(), sizes)) return 0;
  if (open.File->Failure()) CPLError(CE_Failure, CPLE_FileIO, "%s", open.File->Failure()->Message.c_str());
  return -1;
}

int Seek(void* handle, vsi_l_offset offset, int whence) {
  auto& open = *static_cast<TOpenFile*>(handle);
  if (whence == SEEK_CUR) offset += open.Position;
  if (whence == SEEK_END) offset += open.File->Size();
  // Seeking 0 from the end therefore makes Tell return the file's size, without a read.
  open.Position = offset;
  open.Eof = false;
  return 0;
}

vsi_l_offset Tell(void* handle) { return static_cast<TOpenFile*>(handle)->Position; }

int Eof(void* handle) { return static_cast<TOpenFile*>(handle)->Eof ? 1 : 0; }

int Close(void* handle) {
  delete static_cast<TOpenFile*>(handle);
  return 0;
}

char** NoEntries(void*, const char*, int) { return nullptr; }

// An empty list, not null: GDAL then knows there are no side files and
// looks for none.
char** NoSiblings(void*, const char*) { return static_cast<char**>(CPLCalloc(1, sizeof(char*))); }

void Install() {
  VSIFilesystemPluginCallbacksStruct* callbacks = VSIAllocFilesystemPluginCallbacksStruct();
  callbacks->stat = Stat;
  callbacks->open = Open;
  callbacks->read = Read;
  callbacks->read_multi_range = ReadMultiRange;
  callbacks->seek = Seek;
  callbacks->tell = Tell;
  callbacks->eof = Eof;
  callbacks->close = Close;
  callbacks->read_dir = NoEntries;
  callbacks->sibling_files = NoSiblings;
  VSIInstallPluginHandler(kPrefix, callbacks);
  // GDAL keeps a copy of the struct when the handler is installed, so this one can go.
  VSIFreeFilesystemPluginCallbacksStruct(callbacks);
}

}  // namespace

void InstallGdalRemote() {
  static std::once_flag once;
  std::call_once(once, Install);
}

std::string RemoteGdalPath(const std::string& url) { return kPrefix + url; }

}  // namespace kel
