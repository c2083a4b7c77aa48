// Runs the large-page restart, then prints what the restarted program sees:
// its allocator tunables and its arguments, one a line.
#include "core/LargePages.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  kel::RestartWithLargePages(argv);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::printf("%s\n", tunables ? tunables : "(none)");
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  return 0;
}
