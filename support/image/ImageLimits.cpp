/*
 * Decides from a file's header whether its image may be decoded, and loads the image only then.
 * DecodeRefusal and LoadImageWithinLimits both go through CheckedHeader, which opens the input,
 * reads the header and weighs its claim with LimitRefusal against UsableMemory. UsableMemory takes
 * fresh readings from /proc, the control group files and getrlimit at every call. A figure that
 * cannot be had becomes kUnknown, the largest value there is, so std::min passes over it. The
 * atomic memory ceiling is the only state kept here between calls.
 */
#include "image/ImageLimits.h"

#include "archive/InputBytes.h"
#include "archive/MemberBytes.h"
#include "image/FreeImageInput.h"
#include "image/TiffIccGuard.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <sstream>

#include <sys/resource.h>

namespace kel {
namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMiB = 1024 * 1024;

std::atomic<std::uint64_t> g_memoryCeiling{0};

// Rounded up, so a small need never shows as 0 MB: 1 byte gives "1 MB" and 1048577 bytes give "2
// MB".
std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MB"; }

// The number after `key` in a "key value" text (/proc/meminfo, memory.stat),
// times `unit`; unknown when absent.
std::uint64_t FieldOf(const std::string& path, const std::string& key, std::uint64_t unit) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t value = 0;
    // The whole first word must equal the key, so keys for /proc files carry their colon
    // ("VmSize:") and those for memory.stat have none. A matching line without a number ends the
    // search as unknown.
    if (fields >> name && name == key) return fields >> value ? value * unit : kUnknown;
  }
  return kUnknown;
}

std::uint64_t NumberIn(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t value = 0;
  return in >> value ? value : kUnknown;  // "max" reads as unknown
}

std::string CgroupV2Folder() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  // The line "0::/user.slice" gives "/sys/fs/cgroup/user.slice/". The trailing slash lets the
  // caller append file names directly.
  while (std::getline(in, line))
    if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3) + "/";
  return {};
}

// The control group's limit less what it holds, page cache not counted
// (the kernel gives it back under pressure).
std::uint64_t CgroupAllowance() {
  struct TFiles {
    std::string limit, usage, stat, cacheKey;
  };
  const std::string v2 = CgroupV2Folder();
  const TFiles layouts[] = {
      {v2 + "memory.max", v2 + "memory.current", v2 + "memory.stat", "file"},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.usage_in_bytes",
       "/sys/fs/cgroup/memory/memory.stat", "total_cache"},
  };
  std::uint64_t allowance = kUnknown;
  for (const TFiles& files : layouts) {
    // Without a v2 folder the first layout's path is a bare "memory.max", which would be looked up
    // in the working directory.
    if (files.limit.front() != '/') continue;
    const std::uint64_t limit = NumberIn(files.limit), usage = NumberIn(files.usage);
    // Version 1 groups report a huge number instead of "max" when they have no limit, hence the
    // test against 2^62.
    if (limit == kUnknown || usage == kUnknown || limit >= (std::uint64_t{1} << 62)) continue;
    const std::uint64_t cache = FieldOf(files.stat, files.cacheKey, 1);
    // With a limit of 1000, a usage of 700 and a cache of 300, 400 are held and 600 remain. The
    // files are read one after another and may disagree, so both subtractions stop at 0 instead of
    // wrapping round.
    const std::uint64_t held = cache == kUnknown ? usage : usage - std::min(usage, cache);
    allowance = std::min(allowance, limit - std::min(limit, held));
  }
  return allowance;
}

// What the address-space limit leaves beside what is mapped already.
std::uint64_t AddressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  const std::uint64_t mapped = FieldOf("/proc/self/status", "VmSize:", 1024);
  return mapped == kUnknown ? limit.rlim_cur : limit.rlim_cur - std::min<std::uint64_t>(limit.rlim_cur, mapped);
}

struct TCheckedHeader {
  THeaderReading Header;
  std::optional<std::string> Refusal;
};

TCheckedHeader CheckedHeader(FREE_IMAGE_FORMAT format, const std::string& path) {
  TCheckedHeader checked;
  std::string why;
  // Tested before the header is read, so that a path which cannot be opened as an input is refused
  // with its own reason.
  if (!TInputBytes::Open(path, why)) {
    checked.Refusal = why;
    return checked;
  }
  checked.Header = ReadImageHeader(format, path);
  if (!checked.Header.Read) checked.Refusal = "unreadable image header: " + OneLine(checked.Header.Problem);
  else if (auto refusal = LimitRefusal(checked.Header.Claim, UsableMemory())) checked.Refusal = "refused: " + *refusal;
  return checked;
}

}  // namespace

std::uint64_t WorkingBytes(const TImageClaim& claim) {
  // A 16-bit RGB pixel takes 6 bytes and a single 16-bit channel 2. For 10980 x 10980 pixels that
  // adds 964483200 bytes to what the decoder and the loaded image hold.
  return claim.DecoderBytes + claim.ImageBytes + claim.Pixels() * (6 + 2);
}

std::optional<std::string> LimitRefusal(const TImageClaim& claim, std::uint64_t usableMemory) {
  return LimitRefusal(claim.Width, claim.Height, WorkingBytes(claim), usableMemory);
}

std::optional<std::string> LimitRefusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytes,
                                        std::uint64_t usableMemory) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  // Both limits are inclusive: exactly 2^28 pixels pass, and so does a need equal to the usable
  // memory.
  if (width * height > kMaxImagePixels)
    return "the image claims " + size + ", more than the " + std::to_string(kMaxImagePixels) +
           " (16384 x 16384) accepted";
  if (bytes > usableMemory)
    return "the image of " + size + " needs about " + Megabytes(bytes) + " to decode, more than the " +
           Megabytes(usableMemory) + " of memory available";
  return std::nullopt;
}

std::uint64_t UsableMemory() {
  const std::uint64_t ceiling = g_memoryCeiling.load();
  std::uint64_t available = std::min({FieldOf("/proc/meminfo", "MemAvailable:", 1024), CgroupAllowance(),
                                      ceiling ? ceiling : kUnknown});
  // Zip members being read take their memory as they are inflated; what is
  // still to come is not available. The address space holds them whole
  // already (their buffers are reserved at once).
  if (available != kUnknown) available -= std::min(available, BytesToBeInflated());
  return std::min(available, AddressSpaceLeft());
}

void SetMemoryCeiling(std::uint64_t bytes) { g_memoryCeiling = bytes; }

std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) line += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
  const auto first = line.find_first_not_of(' ');
  // Text of blanks alone must return early, because substr throws when its start is npos.
  // Otherwise "\nbad marker\r\n" becomes "bad marker".
  return first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(' ') - first + 1);
}

std::optional<std::string> DecodeRefusal(FREE_IMAGE_FORMAT format, const std::string& path) {
  return CheckedHeader(format, path).Refusal;
}

TDib LoadImageWithinLimits(FREE_IMAGE_FORMAT format, const std::string& path, std::string& why) {
  const TCheckedHeader checked = CheckedHeader(format, path);
  if (checked.Refusal) {
    why = *checked.Refusal;
    return nullptr;
  }
  why.clear();
  if (checked.Header.IccProfileBesideExif) return LoadTiffWithoutIccProfile(path, why);
  LastImageLibraryMessage();  // only this load's messages from here on
  TDib image = LoadInput(format, path, why);
  if (!image) {
    const std::string message = OneLine(LastImageLibraryMessage());
    if (!message.empty()) why += ": " + message;
  }
  return image;
}

}  // namespace kel
