// bench-georef-time BANDFILE...: how long reading each file's georeference
// takes, the first read (GDAL's drivers registered then) and a second one.
#include "geo/Georeference.h"

#include <chrono>
#include <cstdio>

namespace {

double SecondsToRead(const char* path, bool& found) {
  const auto start = std::chrono::steady_clock::now();
  found = kel::ReadGeoreference(path).has_value();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-georef-time BANDFILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    bool found = false;
    const double first = SecondsToRead(argv[i], found);
    const double again = SecondsToRead(argv[i], found);
    std::printf("%s: first read %.3f s, again %.3f s, %s\n", argv[i], first, again,
                found ? "map position found" : "no map position");
  }
  return 0;
}
