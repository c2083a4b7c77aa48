#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>

#include "core/Paths.h"
#include "core/ProcessStatus.h"
#include "core/kelUtils.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

TEST(FileTimeToDateTime, CountsDaysFrom1601) {
  const struct {
    kel::FileTime count;
    double days;
  } cases[] = {
      {0, -109205.0},                     // 1601-01-01
      {864000000000LL, -109204.0},        // one day later
      {94353120000000000LL, 0.0},         // 1899-12-30
      {116444736000000000LL, 25569.0},    // 1970-01-01
      {94353120000000000LL + 432000000000LL, 0.5},  // 1899-12-30 12:00
      {-864000000000LL, -109206.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(kel::FileTimeToDateTime(c.count), c.days) << c.count;
}

// Sets TZ for the lifetime of the object and restores it after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (FOld) setenv("TZ", FOld->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> FOld;
};

double UnixSecondsToDateTime(std::time_t seconds) { return static_cast<double>(seconds) / 86400.0 + 25569.0; }

TEST(PreciseNow, IsUtcWhateverTheLocalZone) {
  // POSIX zone strings need no zone database: these are UTC+5:30 and UTC-9.
  for (const char* zone : {"IST-5:30", "AKST9", "UTC0"}) {
    const ScopedTimeZone scoped(zone);
    const std::time_t before = std::time(nullptr);
    const double now = kel::PreciseNow();
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(now, UnixSecondsToDateTime(before)) << zone;
    EXPECT_LT(now, UnixSecondsToDateTime(after + 1)) << zone;
  }
}

TEST(ParseStatusField, ReadsKilobytesAsBytesAtFullWidth) {
  const std::string status =
      "Name:\tOrbicast\n"
      "VmHWMx:\t1 kB\n"
      "VmHWM:\t 6291456 kB\n"
      "VmRSS:\t 5242880 kB\n"
      "Threads:\t1\n";
  EXPECT_EQ(kel::ParseStatusField(status, "VmRSS"), 5368709120ULL);  // 5 GiB
  EXPECT_EQ(kel::ParseStatusField(status, "VmHWM"), 6442450944ULL);
  EXPECT_EQ(kel::ParseStatusField("VmRSS: 5242880 kB", "VmRSS"), 5368709120ULL);
}

TEST(ParseStatusField, ThrowsWhenTheFieldCannotBeRead) {
  for (const std::string status : {"Name:\tOrbicast\n", "VmRSS:\tlots kB\n", "VmRSS:\t12\n", "VmRSS:\t12 MB\n", ""})
    EXPECT_THROW(kel::ParseStatusField(status, "VmRSS"), std::system_error) << status;
}

TEST(WorkingSet, FollowsTheMemoryInUseAndKeepsItsPeak) {
  // The kernel updates its resident-page counters in batches of up to 64 pages
  // a thread, so two readings compare only to within a small margin.
  constexpr std::uint64_t kMargin = 1u << 20;
  const std::uint64_t before = kel::GetWorkingSetSize();
  EXPECT_GT(before, 64u * 1024u);  // a running program holds more than 64 KiB
  EXPECT_LT(before, 1ULL << 40);

  // Mapped apart from the heap and returned at once when unmapped (a
  // sanitizer's allocator would keep freed heap blocks for a while).
  constexpr std::size_t kTouched = 64u << 20;
  void* block = mmap(nullptr, kTouched, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  std::memset(block, 1, kTouched);  // every page written, so resident
  const std::uint64_t holding = kel::GetWorkingSetSize();
  EXPECT_GE(holding, before + kTouched / 2);
  EXPECT_GE(kel::GetPeakWorkingSetSize() + kMargin, holding);

  munmap(block, kTouched);
  EXPECT_LT(kel::GetWorkingSetSize() + kTouched / 2, holding);
  EXPECT_GE(kel::GetPeakWorkingSetSize() + kMargin, holding);
}

TEST(ParentFolderOf, IsTheFolderAboveTheFilesFolder) {
  const struct {
    const char* fileName;
    const char* parent;
  } cases[] = {
      {"/data/tile/T30VVH_B02.jp2", "/data/"},
      {"/tile/a.jp2", "/"},
      {"/a.jp2", ""},
      {"a.jp2", ""},
      {"", ""},
      {"tile/a.jp2", ""},
      {"data/tile/a.jp2", "data/"},
      {"//server/share/folder/f.jp2", "//server/share/"},
      {"/data/tile/", "/data/"},
  };
  for (const auto& c : cases) EXPECT_EQ(kel::ParentFolderOf(c.fileName), c.parent) << c.fileName;
}

// Letter case of ASCII letters only; ordering as in lower case, so "_" (between
// the upper- and lower-case letters) sorts before every letter.
TEST(LetterCase, ComparesAndOrdersWithoutRegardToCase) {
  const struct {
    std::string a, b;
    bool equal, less;
  } cases[] = {
      {"Harbour", "hARBOUR", true, false}, {"a_b", "aB", false, true},  {"aB", "a_b", false, false},
      {"coast", "Coast2", false, true},    {"\xC3\xA9", "\xC3\x89", false, false}, {"", "", true, false},
      {"Z", "a", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kel::EqualNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(kel::LessNoCase(c.a, c.b), c.less) << c.a << " " << c.b;
  }
  EXPECT_EQ(kel::UpperAscii("b08.jp2 \xC3\xA9"), "B08.JP2 \xC3\xA9");
  EXPECT_EQ(kel::LowerAscii("B08.JP2 \xC3\x89"), "b08.jp2 \xC3\x89");
}

TEST(WithoutExtension, DropsTheLastExtensionOnly) {
  const struct {
    std::string name, stem;
  } cases[] = {{"Orbicast", "Orbicast"}, {"Orbicast.exe", "Orbicast"}, {"a.b.c", "a.b"}, {".profile", ".profile"},
               {"x.", "x"}};
  for (const auto& c : cases) EXPECT_EQ(kel::WithoutExtension(c.name), c.stem) << c.name;
}

TEST(ExecutablePath, NamesThisProgram) {
  EXPECT_EQ(kel::FileNameOf(kel::ExecutablePath()), "kel_utils_test");
}

}  // namespace
