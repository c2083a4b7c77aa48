// Any bytes as a Sentinel-2 product: the first byte chooses whether the rest
// is a product metadata document or a downloaded zip (written to a file, as
// users' zips are read). Besides crashes and undefined behaviour, a broken
// rule is a finding: every band file named must stay inside the product, and
// a refused product gives no set.
#include "archive/ZipArchive.h"
#include "products/ProductMetadata.h"
#include "products/Products.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckMetadata(const std::string& document) {
  const kel::TProductMetadata metadata = kel::ParseProductMetadata(document);
  for (const kel::TProductGranule& granule : metadata.Granules)
    for (const std::string& file : granule.ImageFiles) Require(kel::StaysInsideProduct(file));
  Require(metadata.Refusal.empty() || metadata.Refusal.find("outside") != std::string::npos ||
          metadata.Refusal.find("XML") != std::string::npos || !metadata.Granules.empty() ||
          metadata.Refusal.find("granule") != std::string::npos || metadata.Refusal.find("large") != std::string::npos);
}

// The zip's sets name members of that zip, each inside the product.
void CheckZip(const std::string& bytes) {
  static const std::string path = [] {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/product-fuzz-" + std::to_string(getpid()) + ".zip";
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  for (const auto colouring : {kel::TProductColouring::TrueColour, kel::TProductColouring::FalseColour}) {
    const kel::TProduct product = kel::ReadProduct(path, colouring);
    Require(product.Refusal.empty() || product.Sets.empty());
    for (const kel::TBandSet& set : product.Sets)
      for (const std::string* member : {&set.Red, &set.Green, &set.Blue}) {
        Require(member->rfind(path + "/", 0) == 0);
        Require(kel::StaysInsideProduct(member->substr(path.size() + 1)));
      }
  }
  // The same bytes from memory: the directory as libzip reads it.
  kel::TZipArchive archive;
  std::string why;
  if (archive.OpenBuffer(bytes, why))
    for (const std::string& name : archive.Names()) archive.Find(name, why);
  std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) CheckZip(rest);
  else CheckMetadata(rest);
  return 0;
}
