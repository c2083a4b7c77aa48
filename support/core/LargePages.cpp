#include "core/LargePages.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kel {
namespace {

constexpr const char* kSetting = "glibc.malloc.hugetlb";
constexpr const char* kTunable = "glibc.malloc.hugetlb=1";

// Whether the kernel gives transparent huge pages only to memory marked for them.
bool HugePagesOnRequest() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(setting, modes) && modes.find("[madvise]") != std::string::npos;
}

}  // namespace

void RestartWithLargePages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  const char* current = std::getenv("GLIBC_TUNABLES");
  const std::string before = current ? current : "";
  // Whatever the user chose for it stands (=0 keeps a run under a memory
  // debugger from restarting out of its reach).
  if (before.find(kSetting) != std::string::npos || !argv || !argv[0] || !HugePagesOnRequest()) return;
  const std::string tunables = before.empty() ? kTunable : before + ":" + kTunable;
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not restarted: carry on as before, leaving the environment as it was.
  if (current) setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else unsetenv("GLIBC_TUNABLES");
#else
  (void)argv;
#endif
}

}  // namespace kel
