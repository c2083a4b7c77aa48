// The restart that asks for huge pages must keep the user's own allocator
// tunables and the program's arguments, must happen once only, and must not
// override a value the user gave.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool HugePagesOnRequest() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(setting, modes) && modes.find("[madvise]") != std::string::npos;
}

// What the helper prints when started under `environment`, with two arguments.
std::string RunHelper(const std::string& environment) {
  const std::string command = "env -u GLIBC_TUNABLES " + environment + " '" SHOW_TUNABLES "' one 'two words'";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  return output;
}

TEST(LargePages, RestartAddsTheTunableOnceAndKeepsTheRest) {
  const bool restarts = HugePagesOnRequest();
  struct Case {
    std::string environment, restarted, unchanged;
  };
  const Case cases[] = {
      {"", "glibc.malloc.hugetlb=1", "(none)"},
      {"GLIBC_TUNABLES=glibc.malloc.check=0", "glibc.malloc.check=0:glibc.malloc.hugetlb=1", "glibc.malloc.check=0"},
      {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1", "glibc.malloc.hugetlb=1", "glibc.malloc.hugetlb=1"},
      // The user's own choice stands.
      {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunHelper(c.environment), (restarts ? c.restarted : c.unchanged) + "\none\ntwo words\n")
        << c.environment << (restarts ? " (huge pages on request)" : " (huge pages not on request)");
}

}  // namespace
