// bench-gdal-memory few|all: the resident set of a process before GDAL is
// loaded, once the library is loaded (what linking it costs a window that
// never reads a map position), and once its drivers are registered: the four
// the programs use, as kelgeo does on first use, or all of them.
#include "core/kelUtils.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

double MiB() { return kel::GetWorkingSetSize() / 1048576.0; }

bool Register(void* gdal, const char* function) {
  auto* call = reinterpret_cast<void (*)()>(dlsym(gdal, function));
  if (call) call();
  return call != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const bool all = argc == 2 && std::strcmp(argv[1], "all") == 0;
  const double start = MiB();
  void* gdal = dlopen("libgdal.so", RTLD_NOW | RTLD_GLOBAL);
  if (!gdal) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const double loaded = MiB();
  bool registered = true;
  if (all) registered = Register(gdal, "GDALAllRegister");
  else
    for (const char* driver : {"GDALRegister_JP2OpenJPEG", "GDALRegister_GTiff", "GDALRegister_PNG", "GDALRegister_JPEG"})
      registered = Register(gdal, driver) && registered;
  if (!registered) return 1;
  const double ready = MiB();
  std::printf("start %.1f MiB, GDAL loaded %.1f MiB (+%.1f), %s drivers registered %.1f MiB (+%.1f)\n", start, loaded,
              loaded - start, all ? "all" : "four", ready, ready - loaded);
  return 0;
}
