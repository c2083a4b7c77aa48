/*
 * Wraps a libzip handle opened for reading only. Open and OpenBuffer each build a libzip source,
 * which OpenSource turns into the handle that later calls use. Find vets an entry's name,
 * encryption and declared sizes, OpenEntry makes a reader from what Find returned, and Read
 * fetches a whole entry through such a reader. A reader borrows the archive's mutex, so it must be
 * destroyed before the archive. That mutex is not recursive: a method holding it must not call
 * another that takes it.
 */
#include "archive/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <fstream>

namespace kel {
namespace {

constexpr char kLocalHeaderSignature[] = "PK\x03\x04";

// The text belongs to the error, so it is copied here, before the caller ends the error with
// zip_error_fini.
std::string Text(zip_error_t& error) {
  const char* text = zip_error_strerror(&error);
  return text ? text : "unknown error";
}

// libzip's reason in the user's terms. A file that starts like a zip but has
// no end record has been cut short.
std::string OpenFailure(zip_error_t& error, const std::string& head) {
  switch (zip_error_code_zip(&error)) {
    case ZIP_ER_NOZIP:
      return head.rfind(kLocalHeaderSignature, 0) == 0 ? "damaged zip: its directory at the end is missing (cut short?)"
                                                        : "not a zip file";
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return "cannot read the zip file: " + Text(error);
    case ZIP_ER_MEMORY:
      return "no memory to open the zip file";
    default:
      return "damaged zip: " + Text(error);
  }
}

// A missing or shorter file leaves zeros in the remaining bytes, so the result is four bytes long
// in any case and a short one cannot match the signature.
std::string FirstBytes(const std::string& path) {
  char head[4] = {};
  std::ifstream(path, std::ios::binary).read(head, sizeof head);
  return std::string(head, sizeof head);
}

std::string Mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::optional<std::string> EntryNameRefusal(const std::string& name) {
  if (name.empty()) return "the entry has no name";
  if (name.front() == '/') return "the entry's name is an absolute path";
  if (name.find('\\') != std::string::npos) return "the entry's name holds a backslash";
  if (name.size() >= 2 && name[1] == ':') return "the entry's name starts with a drive letter";
  // Compares whole parts between slashes: "a/../b" is refused at its second part, while "a..b"
  // passes. The min turns npos into the name's length, so the last part is checked too and the
  // next start ends the loop.
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0) return "the entry's name climbs out of its folder (\"..\")";
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> EntrySizeRefusal(std::uint64_t size, std::uint64_t compressedSize) {
  if (size > kMaxEntryBytes)
    return "the entry claims " + Mebibytes(size) + ", more than the " + Mebibytes(kMaxEntryBytes) + " accepted";
  // Dividing the size avoids the overflow that multiplying the packed size could bring. For 200
  // MiB the quotient is 2097152, so an entry packed into 2 MiB just passes and one byte less is
  // refused.
  if (size > kRatioCheckedAbove && size / kMaxEntryRatio > compressedSize)
    return "the entry claims to unpack " + std::to_string(compressedSize) + " bytes into " + Mebibytes(size) +
           ", more than " + std::to_string(kMaxEntryRatio) + " times as many";
  return std::nullopt;
}

// ---- TZipEntryReader ----

TZipEntryReader::~TZipEntryReader() {
  const std::lock_guard<std::mutex> lock(FLock);
  zip_fclose(FFile);
}

// Returns false so that Seek can end in it. The caller must hold the lock, as this reads libzip's
// state of the entry.
bool TZipEntryReader::Fail(const std::string& what) {
  FError = what + ": " + Text(*zip_file_get_error(FFile));
  return false;
}

std::size_t TZipEntryReader::Read(void* buffer, std::size_t n) {
  const std::lock_guard<std::mutex> lock(FLock);
  std::size_t got = 0;
  // One zip_fread may give less than asked, so only 0 means the end. Bytes got before a failure
  // still count in the result, so callers compare it with `n` and then ask Error().
  while (got < n) {
    const zip_int64_t read = zip_fread(FFile, static_cast<char*>(buffer) + got, n - got);
    if (read < 0) {
      Fail("damaged zip entry");
      break;
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  return got;
}

bool TZipEntryReader::Seek(std::uint64_t offset) {
  const std::lock_guard<std::mutex> lock(FLock);
  return zip_fseek(FFile, static_cast<zip_int64_t>(offset), SEEK_SET) == 0 || Fail("cannot seek in the zip entry");
}

// ---- TZipArchive ----

TZipArchive::TZipArchive() = default;
TZipArchive::~TZipArchive() { Close(); }

void TZipArchive::Close() {
  // Frees the handle without writing anything back to the zip.
  if (FArchive) zip_discard(FArchive);
  FArchive = nullptr;
}

bool TZipArchive::OpenSource(zip_source* source, const std::string& head, std::string& why) {
  Close();
  zip_error_t error;
  zip_error_init(&error);
  if (source) FArchive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!FArchive) {
    why = OpenFailure(error, head);
    // libzip takes the source over only when the open succeeds; after a failure it is still ours
    // to free.
    if (source) zip_source_free(source);
  }
  zip_error_fini(&error);
  return FArchive != nullptr;
}

bool TZipArchive::Open(const std::string& path, std::string& why) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (!source) why = OpenFailure(error, "");
  zip_error_fini(&error);
  return source && OpenSource(source, FirstBytes(path), why);
}

bool TZipArchive::OpenBuffer(std::string bytes, std::string& why) {
  FBuffer = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the data: it goes on reading from FBuffer, which must stay
  // unchanged while the archive is open.
  zip_source_t* source = zip_source_buffer_create(FBuffer.data(), FBuffer.size(), 0, &error);
  if (!source) why = OpenFailure(error, "");
  zip_error_fini(&error);
  return source && OpenSource(source, FBuffer.substr(0, 4), why);
}

std::vector<std::string> TZipArchive::Names() const {
  const std::lock_guard<std::mutex> lock(FLock);
  std::vector<std::string> names;
  const zip_int64_t count = FArchive ? zip_get_num_entries(FArchive, 0) : 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(FArchive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // A name that cannot be had still takes a place, so positions in the list match libzip's
    // indices.
    names.push_back(name ? name : "");
  }
  return names;
}

std::optional<TZipEntry> TZipArchive::Find(const std::string& name, std::string& why) const {
  const std::lock_guard<std::mutex> lock(FLock);
  const zip_int64_t index = FArchive ? zip_name_locate(FArchive, name.c_str(), ZIP_FL_ENC_RAW) : -1;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // An archive that is not open gives index -1, and the short circuit then keeps libzip from being
  // called with a null handle.
  if (index < 0 || zip_stat_index(FArchive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &stat) != 0) {
    why = "the zip holds no entry \"" + name + "\"";
    return std::nullopt;
  }
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  // The order matters: the sizes mean something only once the valid bits are known to be set, so
  // EntrySizeRefusal comes last. The first refusal found is the one told.
  std::optional<std::string> refusal = EntryNameRefusal(name);
  if (!refusal && (stat.valid & needed) != needed) refusal = "the zip does not tell the entry's size";
  if (!refusal && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
    refusal = "the entry is encrypted";
  if (!refusal) refusal = EntrySizeRefusal(stat.size, stat.comp_size);
  if (refusal) {
    why = "refused the zip's entry \"" + name + "\": " + *refusal;
    return std::nullopt;
  }
  return TZipEntry{name, static_cast<std::uint64_t>(index), stat.size, stat.comp_size, stat.comp_method == ZIP_CM_STORE};
}

std::unique_ptr<TZipEntryReader> TZipArchive::OpenEntry(const TZipEntry& entry, std::string& why) const {
  // A stored entry's bytes are read as they lie: a reader that jumps about
  // never completes the checksum that libzip would otherwise keep.
  const zip_flags_t flags = entry.Stored ? ZIP_FL_COMPRESSED : 0;
  const std::lock_guard<std::mutex> lock(FLock);
  zip_file_t* file = FArchive ? zip_fopen_index(FArchive, entry.Index, flags) : nullptr;
  if (!file) {
    why = "cannot read \"" + entry.Name + "\" in the zip: " + (FArchive ? zip_strerror(FArchive) : "not open");
    return nullptr;
  }
  // The constructor is private to this friend class, so std::make_unique could not call it.
  return std::unique_ptr<TZipEntryReader>(new TZipEntryReader(file, FLock));
}

bool TZipArchive::Read(const TZipEntry& entry, std::uint64_t limit, std::string& bytes, std::string& why) const {
  if (entry.Size > limit) {
    why = "\"" + entry.Name + "\" holds " + std::to_string(entry.Size) + " bytes, more than the " +
          std::to_string(limit) + " read at once";
    return false;
  }
  // FLock is not taken here, because OpenEntry and each call on the reader take it themselves.
  const std::unique_ptr<TZipEntryReader> reader = OpenEntry(entry, why);
  if (!reader) return false;
  bytes.resize(static_cast<std::size_t>(entry.Size));
  char extra = 0;
  // The one-byte read past the declared size shows an entry that is longer, and brings libzip to
  // the end of a compressed one, where it checks the checksum. Since Read gives 0 both at the end
  // and on a failure, Error() is asked last.
  const bool whole = reader->Read(bytes.data(), bytes.size()) == bytes.size() && reader->Read(&extra, 1) == 0 &&
                     reader->Error().empty();
  if (!whole) {
    why = "\"" + entry.Name + "\": " + (reader->Error().empty() ? "its size is not the one declared" : reader->Error());
    bytes.clear();
  }
  return whole;
}

}  // namespace kel
