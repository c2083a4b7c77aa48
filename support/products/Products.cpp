#include "products/Products.h"

#include "archive/SharedZips.h"
#include "archive/InputBytes.h"
#include "archive/ZipArchive.h"
#include "bands/CloudMaskNames.h"
#include "core/Paths.h"
#include "products/ProductMetadata.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

// Where a product's files are: which of its relative names exist, and the
// path the readers take for one.
struct TProductFiles {
  std::function<bool(const std::string&)> Has;
  std::string Prefix;  // path of the .SAFE folder, ending in "/"
};

bool IsFolder(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The metadata file's bytes. Its kind and size are looked at before a byte
// is read: a pipe would block, a huge file would fill the memory. False,
// with the reason, for anything but a regular file of metadata's size.
bool ReadMetadataFile(const std::string& path, std::string& bytes, std::string& why) {
  if (const auto kind = NotARegularFile(path)) {
    why = "the metadata file " + path + " is " + *kind + ", not a regular file";
    return false;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string system = descriptor < 0 ? std::string(": ") + std::strerror(errno) : std::string();
    why = "the metadata file " + path + " cannot be read" + system;
    if (descriptor >= 0) close(descriptor);
    return false;
  }
  const struct TClose {
    int descriptor;
    ~TClose() { close(descriptor); }
  } closer{descriptor};
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxMetadataBytes) {
    why = "the metadata file holds " + std::to_string(size) + " bytes, too large to be product metadata (at most " +
          std::to_string(kMaxMetadataBytes) + ")";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read = pread(descriptor, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      why = "the metadata file " + path + " cannot be read: " + std::strerror(errno);
      return false;
    }
    if (read == 0) break;  // cut short meanwhile: the parser tells
    got += static_cast<std::size_t>(read);
  }
  bytes.resize(got);
  return true;
}

// The folder that holds `path`; "./" for a name without a folder, so that
// outputs never fall back to the band files' own folders.
std::string HoldingFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  return folder.empty() ? "./" : folder;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The .SAFE folder that holds the metadata file `metadataPath`, named so
// that its own name and the folder that holds it can be told: a folder
// given as "", "." or ".." (the metadata named from inside the product, or
// a path ending in "." or "..") is resolved to its real path.
std::string ProductFolderOf(const std::string& metadataPath) {
  const std::string folder = WithoutTrailingSlashes(FolderOf(metadataPath));
  const std::string last = FileNameOf(folder);
  if (!folder.empty() && last != "." && last != "..") return folder;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(folder.empty() ? "." : folder, error);
  return error ? (folder.empty() ? "." : folder) : resolved.string();
}

// The file name's band code at 10 m, upper case: "B04" of "T_B04.jp2" and
// of "T_B04_10m.jp2"; empty for other names.
bool NamesBand10m(const std::string& relative, const std::string& band) {
  const std::string name = UpperAscii(FileNameOf(relative));
  for (const std::string& tail : {"_" + band + ".JP2", "_" + band + "_10M.JP2"})
    if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
  return false;
}

// The classification masks that the granule's own metadata names and the
// product holds. The metadata of some products names them ".tif" while the
// files are JPEG 2000; only JPEG 2000 masks are read, so ".jp2" is taken.
std::vector<std::string> GranuleMetadataMasks(const std::string& granuleFolder, const TProductFiles& files) {
  const std::string metadataFile = granuleFolder + "MTD_TL.xml";
  std::string metadata, why;
  if (!files.Has(metadataFile) || !ReadWholeInput(files.Prefix + metadataFile, kMaxMetadataBytes, metadata, why))
    return {};
  std::vector<std::string> masks;
  for (const std::string& listed : ParseGranuleMaskFiles(metadata, "MSK_CLASSI")) {
    const std::string file = FolderOf(listed) + WithoutExtension(FileNameOf(listed)) + ".jp2";
    if (CloudMaskKindOf(file) == TCloudMaskKind::ClassificationMask && files.Has(file)) masks.push_back(file);
  }
  return masks;
}

// The cloud masks of the set around `red` that the metadata names and the
// product holds, best first, relative to the .SAFE folder: the scene
// classifications that the product's metadata lists with the bands, then the
// classification mask that the granule's metadata names or, when it names
// none, the one in the granule's QI_DATA folder.
std::vector<std::string> ListedCloudMasks(const TProductGranule& granule, const std::string& red,
                                          const TProductFiles& files) {
  std::vector<std::string> masks;
  for (const std::string& file : granule.ImageFiles)
    if (IsSceneClassificationOf(file, red) && files.Has(file)) masks.push_back(file);
  if (const auto folder = GranuleFolderOf(red)) {
    std::vector<std::string> classification = GranuleMetadataMasks(*folder, files);
    const std::string fixed = *folder + "QI_DATA/" + kClassificationMaskName;
    if (classification.empty() && files.Has(fixed)) classification.push_back(fixed);
    masks.insert(masks.end(), classification.begin(), classification.end());
  }
  return FinestFirst(std::move(masks));
}

// The granule's set around its 10 m red band, every member listed by the
// metadata and present; or the reason it cannot be made.
TBandSet GranuleSet(const TProductGranule& granule, TProductColouring colouring, const TProductFiles& files) {
  const std::string redBand = colouring == TProductColouring::FalseColour ? "B08" : "B04";
  TBandSet set;
  for (const std::string& file : granule.ImageFiles)
    if (NamesBand10m(file, redBand)) set = Jpeg2000BandSet(file);
  if (set.Red.empty()) {
    set.Refusal = "the product lists no 10 m " + redBand + " band" +
                  (granule.Identifier.empty() ? std::string() : " in granule " + granule.Identifier);
    return set;
  }
  const std::set<std::string> listed(granule.ImageFiles.begin(), granule.ImageFiles.end());
  for (const std::string* member : {&set.Red, &set.Green, &set.Blue}) {
    if (!listed.count(*member)) set.Refusal = "the product lists no band file " + *member;
    else if (!files.Has(*member)) set.Refusal = "the product has no band file " + *member;
    if (!set.Refusal.empty()) return set;
  }
  set.CloudMasks = ListedCloudMasks(granule, set.Red, files);
  for (std::string* name : {&set.Red, &set.Green, &set.Blue}) *name = files.Prefix + *name;
  for (std::string& mask : *set.CloudMasks) mask = files.Prefix + mask;
  return set;
}

// The name that a set's outputs share but for their endings; outputs of
// every granule go into one folder.
std::string OutputStemOf(const TBandSet& set) { return FileNameOf(OutputNameOf(set, "")); }

// Why two granules' sets cannot both be written: their outputs would have
// one name, and the second would replace the first. None when all differ.
std::optional<std::string> SharedOutputName(const std::vector<TBandSet>& sets,
                                            const std::vector<std::string>& granules) {
  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const auto [at, added] = first.emplace(OutputStemOf(sets[i]), i);
    if (!added)
      return "the granules " + granules[at->second] + " and " + granules[i] +
             " would give outputs of the same name, the second replacing the first";
  }
  return std::nullopt;
}

// The sets of every granule that the metadata lists, a granule listed more
// than once taken once; the first refusal refuses the product, so nothing
// is written for a product that is not whole.
void ReadSets(TProduct& product, const std::string& metadata, TProductColouring colouring,
              const TProductFiles& files) {
  product.Radiometry = ParseProductRadiometry(metadata);
  const TProductMetadata parsed = ParseProductMetadata(metadata);
  if (!parsed.Refusal.empty()) {
    product.Refusal = parsed.Refusal;
    return;
  }
  std::vector<std::string> granules;
  std::set<std::string> taken;  // the sets' band files
  for (const TProductGranule& granule : parsed.Granules) {
    TBandSet set = GranuleSet(granule, colouring, files);
    if (!set.Refusal.empty()) {
      product.Refusal = set.Refusal;
      product.Sets.clear();
      return;
    }
    if (!taken.insert(set.Red + '\0' + set.Green + '\0' + set.Blue).second) continue;
    product.Sets.push_back(std::move(set));
    granules.push_back(granule.Identifier.empty() ? "without a name" : granule.Identifier);
  }
  if (const auto shared = SharedOutputName(product.Sets, granules)) {
    product.Refusal = *shared;
    product.Sets.clear();
  }
}

// The metadata file of a .SAFE folder: by its fixed name, or among the
// folder's own files for older products, whose name holds their dates;
// empty when none. An entry of that name that is no regular file (a pipe,
// a folder) is found too, and refused for what it is when read.
std::string MetadataFileIn(const std::string& folder) {
  const auto present = [](const std::string& path) { return NotARegularFile(path) != "no such file"; };
  for (const char* name : {"MTD_MSIL2A.xml", "MTD_MSIL1C.xml"})
    if (present(folder + "/" + name)) return folder + "/" + name;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    if (IsProductMetadataName(name) && present(folder + "/" + name)) return folder + "/" + name;
  }
  return {};
}

TProduct ReadFolderProduct(const std::string& metadataPath, TProductColouring colouring) {
  TProduct product;
  const std::string safe = ProductFolderOf(metadataPath);
  product.OutputFolder = HoldingFolder(safe);
  product.Source = metadataPath;
  product.MetadataName = FileNameOf(metadataPath);
  std::string metadata;
  if (!ReadMetadataFile(metadataPath, metadata, product.Refusal)) return product;
  const TProductFiles files{[&safe](const std::string& relative) { return FileExists(safe + "/" + relative); },
                            safe + "/"};
  ReadSets(product, metadata, colouring, files);
  return product;
}

// The metadata entry of a product zip: "X.SAFE/MTD_MSIL2A.xml", or at the
// top when the zip holds the folder's content; empty when there is none.
std::string MetadataEntryIn(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string folder = FolderOf(name);
    if (IsProductMetadataName(FileNameOf(name)) && folder.find('/') == folder.rfind('/')) return name;
  }
  return {};
}

TProduct ReadZipProduct(const std::string& zipPath, TProductColouring colouring) {
  TProduct product;
  product.OutputFolder = HoldingFolder(zipPath);
  product.Source = zipPath;
  std::string why;
  // Shared with the readers of its bands, which then need not read its directory again.
  const std::shared_ptr<const TZipArchive> archive = OpenSharedZip(zipPath, why);
  if (!archive) {
    product.Refusal = why;
    return product;
  }
  const std::vector<std::string> names = archive->Names();
  for (const std::string& name : names)
    if (const auto refusal = EntryNameRefusal(name)) {
      product.Refusal = "the zip holds an entry outside the product, \"" + name + "\": " + *refusal;
      return product;
    }
  const std::string entryName = MetadataEntryIn(names);
  if (entryName.empty()) {
    product.Refusal = "not a Sentinel-2 product: the zip holds no MTD_MSIL1C.xml or MTD_MSIL2A.xml";
    return product;
  }
  std::string metadata;
  const auto entry = archive->Find(entryName, why);
  if (!entry || !archive->Read(*entry, kMaxMetadataBytes, metadata, why)) {
    product.Refusal = entryName + ": " + why;
    return product;
  }
  product.MetadataName = FileNameOf(entryName);
  const std::string inside = FolderOf(entryName);
  const std::set<std::string> present(names.begin(), names.end());
  const TProductFiles files{[&](const std::string& relative) { return present.count(inside + relative) > 0; },
                            zipPath + "/" + inside};
  ReadSets(product, metadata, colouring, files);
  return product;
}

}  // namespace

bool IsProductInput(const std::string& path) {
  const std::string name = FileNameOf(WithoutTrailingSlashes(path));
  const std::string upper = UpperAscii(name);
  const bool zip = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".ZIP") == 0;
  return IsFolder(path) || IsProductMetadataName(name) || (zip && FileExists(path));
}

std::array<TBandScale, 3> ScalesOfSet(const TProduct& product, const TBandSet& set) {
  std::array<TBandScale, 3> scales;
  const std::string* bands[] = {&set.Red, &set.Green, &set.Blue};
  for (std::size_t i = 0; i < scales.size(); ++i)
    scales[i] = ScaleOfBand(product.Radiometry, BandOfFileName(*bands[i]), product.MetadataName);
  return scales;
}

TProduct ReadProduct(const std::string& path, TProductColouring colouring) {
  const std::string given = WithoutTrailingSlashes(path);
  if (IsFolder(given)) {
    const std::string metadata = MetadataFileIn(given);
    if (!metadata.empty()) return ReadFolderProduct(metadata, colouring);
    TProduct refused;
    refused.Refusal = "not a Sentinel-2 product folder: it holds no MTD_MSIL1C.xml or MTD_MSIL2A.xml";
    return refused;
  }
  if (IsProductMetadataName(FileNameOf(given))) return ReadFolderProduct(given, colouring);
  return ReadZipProduct(given, colouring);
}

}  // namespace kel
