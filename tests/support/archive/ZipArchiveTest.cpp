// Zip members are named by paths, read at any offset exactly as stored,
// whether stored or deflated and from several threads at once; hostile or
// damaged zips are refused with a reason.
#include "archive/InputBytes.h"
#include "archive/ZipArchive.h"
#include "archive/ZipPath.h"

#include "TestFolder.h"
#include "support/archive/TestZips.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <sys/stat.h>

namespace {

// Bytes that deflate shrinks some but not to nothing, like a band file.
std::string SomeBytes(std::size_t size, unsigned seed) {
  // The seed fixes the sequence, so a failing comparison repeats with the same bytes, while tests
  // that pass different seeds get different contents.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Every seventh byte is random and the rest follow i / 4 cut to a char: index 7 is random, 8 to
  // 11 all hold 2. The runs give deflate something to shrink, and the random bytes, a seventh of
  // the total, set a floor under the result.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 7 == 0 ? random() : i / 4);
  return bytes;
}

TEST(ZipPath, NamesAMemberOnlyAfterAnExistingZipFile) {
  TestFolder folder;
  // The upper-case extension must still be recognised as a zip's.
  testzips::WriteZip(folder / "product.ZIP", {{"a/b.jp2", "x"}});
  folder.WriteText("plain.jp2", "x");
  // A real directory that bears a zip's name: the path through it has to stay an ordinary file
  // path, so the extension alone cannot decide.
  mkdir((folder / "folder.zip").c_str(), 0755);
  folder.WriteText("folder.zip/inside.jp2", "x");
  folder.WriteText("notes.zipx", "x");
  const struct {
    std::string path;
    bool member;
    std::string zip, entry;
  } cases[] = {
      {folder / "product.ZIP/a/b.jp2", true, folder / "product.ZIP", "a/b.jp2"},
      {folder / "product.ZIP/missing.jp2", true, folder / "product.ZIP", "missing.jp2"},  // the zip tells
      {folder / "product.ZIP", false, "", ""},
      {folder / "product.ZIP/", false, "", ""},
      {folder / "plain.jp2", false, "", ""},
      {folder / "folder.zip/inside.jp2", false, "", ""},  // a plain file in a folder
      {folder / "notes.zipx/b.jp2", false, "", ""},
      {folder / "absent.zip/b.jp2", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto member = kel::ZipMemberOf(c.path);
    ASSERT_EQ(member.has_value(), c.member) << c.path;
    // Cases that expect no member end here, since the optional is empty and must not be
    // dereferenced below.
    if (!member) continue;
    EXPECT_EQ(member->Zip, c.zip);
    EXPECT_EQ(member->Entry, c.entry);
  }
}

TEST(ZipArchive, RefusesEntryNamesThatClimbOutAndAbsurdSizes) {
  // Only a whole ".." component counts as climbing: "a/..b/c.." merely has dots within its names
  // and passes, while "a/.." is refused even though it would not leave the top folder.
  const struct {
    std::string name;
    bool refused;
  } names[] = {
      {"S2B.SAFE/GRANULE/L2A/IMG_DATA/R10m/B02.jp2", false}, {"B02.jp2", false}, {"a/..b/c..", false},
      {"../x.jp2", true}, {"a/../../x.jp2", true}, {"a/..", true}, {"/etc/x.jp2", true},
      {"a\\..\\x.jp2", true}, {"C:x.jp2", true}, {"", true},
  };
  for (const auto& c : names) EXPECT_EQ(kel::EntryNameRefusal(c.name).has_value(), c.refused) << c.name;

  constexpr std::uint64_t kMiB = 1 << 20;
  // The limits are probed from both sides. 100 MiB out of 1 MiB is exactly 100 times and passes;
  // one compressed byte less is refused. 8 MiB out of 1000 bytes is over 8000 times, yet passes
  // because the ratio is not held against small entries.
  const struct {
    std::uint64_t size, compressed;
    bool refused;
  } sizes[] = {
      {120 * kMiB, 119 * kMiB, false},          // a deflated 10 m band
      {8 * kMiB, 1000, false},                  // small entries may shrink a lot
      {kel::kMaxEntryBytes, 4000 * kMiB, false},
      {kel::kMaxEntryBytes + 1, 4000 * kMiB, true},
      {100 * kMiB, 100 * kMiB / 100, false},
      {100 * kMiB, 100 * kMiB / 100 - 1, true},
  };
  for (const auto& c : sizes)
    EXPECT_EQ(kel::EntrySizeRefusal(c.size, c.compressed).has_value(), c.refused) << c.size << " from " << c.compressed;
}

TEST(ZipArchive, ListsAndReadsEntriesFromAFileOrFromMemory) {
  TestFolder folder;
  const std::string stored = SomeBytes(70000, 1), deflated = SomeBytes(50000, 2);
  const std::string path = folder / "p.zip";
  testzips::WriteZip(path, {{"dir/stored.jp2", stored, true}, {"dir/deflated.jp2", deflated, false}});
  kel::TZipArchive fromFile, fromMemory;
  std::string why;
  ASSERT_TRUE(fromFile.Open(path, why)) << why;
  // The same zip again, from bytes in memory, so that both ways of opening must give identical
  // names, contents and refusals.
  ASSERT_TRUE(fromMemory.OpenBuffer(ReadWholeFile(path), why)) << why;
  for (const kel::TZipArchive* archive : {&fromFile, &fromMemory}) {
    EXPECT_EQ(archive->Names(), (std::vector<std::string>{"dir/stored.jp2", "dir/deflated.jp2"}));
    for (const auto& [name, bytes] : {std::pair{"dir/stored.jp2", stored}, std::pair{"dir/deflated.jp2", deflated}}) {
      const auto entry = archive->Find(name, why);
      ASSERT_TRUE(entry) << why;
      std::string read;
      EXPECT_TRUE(archive->Read(*entry, 1 << 20, read, why)) << why;
      EXPECT_EQ(read, bytes) << name;
      // The third argument caps the size: one byte below the entry's own, 69999 for the stored
      // one, must fail rather than return a shortened entry. This comes after the comparison above
      // because it reuses `read`.
      EXPECT_FALSE(archive->Read(*entry, bytes.size() - 1, read, why)) << name;
      EXPECT_NE(why.find("more than"), std::string::npos) << why;
    }
    EXPECT_FALSE(archive->Find("stored.jp2", why));  // names are exact
  }
}

TEST(InputBytes, MembersReadAtAnyOffsetAsThePlainFileOnSeveralThreads) {
  TestFolder folder;
  const std::string bytes = SomeBytes(3 << 20, 3);  // inflated in more than one step
  const std::string plain = folder.WriteText("band.jp2", bytes);
  testzips::WriteZip(folder / "p.zip", {{"s/band.jp2", bytes, true}, {"d/band.jp2", bytes, false}});
  for (const std::string& path : {plain, folder / "p.zip/s/band.jp2", folder / "p.zip/d/band.jp2"}) {
    EXPECT_TRUE(kel::InputExists(path)) << path;
    // Each thread opens an input of its own and shares only the path and the expected bytes, which
    // nobody changes. An ASSERT in here leaves just this lambda, so the other threads run on.
    auto work = [&](unsigned seed) {
      std::string why;
      const auto input = kel::TInputBytes::Open(path, why);
      ASSERT_TRUE(input) << path << ": " << why;
      ASSERT_EQ(input->Size(), bytes.size());
      std::mt19937 random(seed);
      char buffer[5000];
      for (int read = 0; read < 200; ++read) {  // back and forth, up to the end and past it
        const std::uint64_t offset = random() % (bytes.size() + 10);
        const std::size_t got = input->ReadAt(offset, buffer, sizeof buffer);
        // A read that starts 100 bytes before the end must return 100, not 5000. The test for
        // offsets at or past the end comes first because the unsigned subtraction would wrap
        // around.
        const std::size_t expected = offset >= bytes.size() ? 0 : std::min(sizeof buffer, bytes.size() - offset);
        ASSERT_EQ(got, expected) << path << " at " << offset << ": " << input->Error();
        // substr throws when its start lies beyond the end, hence the clamped offset.
        ASSERT_EQ(std::string(buffer, got), bytes.substr(std::min<std::size_t>(offset, bytes.size()), got)) << path;
      }
      // Short and empty reads at the end are normal results and must leave no error behind.
      EXPECT_TRUE(input->Error().empty()) << input->Error();
    };
    std::vector<std::thread> threads;
    for (unsigned seed = 0; seed < 3; ++seed) threads.emplace_back(work, seed);
    // All threads are joined before the next path, as the lambda holds references to this round's
    // variables.
    for (auto& thread : threads) thread.join();
  }
}

TEST(InputBytes, RefusesHostileOrDamagedZipsWithTheReason) {
  TestFolder folder;
  const std::string band = SomeBytes(20000, 4);
  testzips::WriteZip(folder / "good.zip",
                     {{"a/band.jp2", band}, {"../x.jp2", band}, {"/abs/x.jp2", band}, {"secret.jp2", band, true, "pw"}});
  const std::string good = ReadWholeFile(folder / "good.zip");
  // A zip's directory stands at its end, so the first half still begins like a zip but has lost
  // it.
  folder.WriteText("cut.zip", good.substr(0, good.size() / 2));
  folder.WriteText("text.zip", "just some words, no zip at all\n");
  testzips::WriteZip(folder / "bomb.zip", {{"a/band.jp2", std::string(100000, '\0'), false}});
  std::string bomb = ReadWholeFile(folder / "bomb.zip");
  // The entry now claims 3840 MiB from the few bytes that 100000 zeros deflate to, so the ratio
  // gives the refusal.
  testzips::DeclareFirstEntrySize(bomb, 0xF0000000u);
  folder.WriteText("bomb.zip", bomb);
  // `why` is a part of the reason expected, not its full text.
  const struct {
    std::string path, why;
  } cases[] = {
      {folder / "text.zip/a/band.jp2", "not a zip file"},
      {folder / "cut.zip/a/band.jp2", "damaged zip: its directory at the end is missing"},
      {folder / "good.zip/../x.jp2", "climbs out"},
      {folder / "good.zip//abs/x.jp2", "absolute path"},
      {folder / "bomb.zip/a/band.jp2", "more than 100 times"},
      {folder / "good.zip/secret.jp2", "encrypted"},
      {folder / "good.zip/a/other.jp2", "the zip holds no entry \"a/other.jp2\""},
      {folder / "missing.jp2", "no such file"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(kel::TInputBytes::Open(c.path, why)) << c.path;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    // A member that cannot be opened must also count as not existing, whatever the reason.
    EXPECT_FALSE(kel::InputExists(c.path)) << c.path;
  }
}

// Damage among the first bytes, which opening the member inflates to look
// at its header, fails the opening; damage further on fails the reading.
TEST(InputBytes, DamagedDeflatedDataFailsWithAReasonNotWithWrongBytes) {
  const std::string bytes = SomeBytes(400000, 5);
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early ? "damaged early" : "damaged late");
    TestFolder folder;
    testzips::WriteZip(folder / "p.zip", {{"band.jp2", bytes, false}});
    std::string zip = ReadWholeFile(folder / "p.zip");
    const std::size_t data = zip.find("band.jp2") + 8;  // the local header's name, then the data
    // At least 57000 random bytes survive deflating, so both places lie well inside the compressed
    // data and far apart.
    const std::size_t damage = early ? data + 1000 : zip.find("PK\x01\x02") - 2000;
    // Inverting guarantees that each of the 100 bytes changes, and the length stays the same, so
    // the directory's offsets still hold.
    for (std::size_t at = damage; at < damage + 100; ++at) zip[at] = static_cast<char>(~zip[at]);
    folder.WriteText("p.zip", zip);
    std::string why;
    const auto input = kel::TInputBytes::Open(folder / "p.zip/band.jp2", why);
    if (early) {
      EXPECT_FALSE(input);
      EXPECT_NE(why.find("band.jp2"), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(input) << why;
    std::string read(bytes.size(), '\0');
    EXPECT_LT(input->ReadAt(0, read.data(), read.size()), read.size());
    // The error text is what tells this short read from one that merely reached the end.
    EXPECT_FALSE(input->Error().empty());
  }
}

}  // namespace
