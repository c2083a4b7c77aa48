/*
 * Turns product and granule metadata documents into lists of file names relative to the .SAFE
 * folder. Both parsers stream the XML once and pass the names they find through
 * StaysInsideProduct, but they treat a bad name differently: the product parser refuses the
 * document, the mask parser skips the name. In a product document the order of elements matters,
 * because an image file belongs to the granule element most recently opened before it.
 */
#include "products/ProductMetadata.h"

#include "core/Paths.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace kel {
namespace {

// Older products name their band files by IMAGE_ID inside the granule's
// IMG_DATA folder; Level-2A ones put each resolution in a folder of its own.
std::string OlderImageFilePath(const std::string& granule, const std::string& imageId) {
  // The resolution folder comes from the id's ending: "X_B02_10m" in granule G gives
  // "GRANULE/G/IMG_DATA/R10m/X_B02_10m", while "X_B02" stays directly in IMG_DATA.
  std::string folder = "GRANULE/" + granule + "/IMG_DATA/";
  for (const char* resolution : {"10m", "20m", "60m"})
    if (imageId.size() > 4 && imageId.compare(imageId.size() - 4, 4, std::string("_") + resolution) == 0)
      folder += std::string("R") + resolution + "/";
  return folder + imageId;
}

bool IsGranuleElement(QStringView name) { return name == QLatin1String("Granule") || name == QLatin1String("Granules"); }
bool IsImageFileElement(QStringView name) {
  return name == QLatin1String("IMAGE_FILE") || name == QLatin1String("IMAGE_FILE_2A");
}
bool IsImageIdElement(QStringView name) {
  return name == QLatin1String("IMAGE_ID") || name == QLatin1String("IMAGE_ID_2A");
}

// The image file named by the element the reader stands on, or empty.
std::string ImageFileOf(QXmlStreamReader& xml, const std::string& granule) {
  const QStringView name = xml.name();
  // Both answers are taken before readElementText moves the reader on, since the name is a view
  // into the reader's current token.
  const bool file = IsImageFileElement(name), id = IsImageIdElement(name);
  if (!file && !id) return {};
  const std::string text = xml.readElementText().trimmed().toStdString();
  if (text.empty()) return {};
  return (file ? text : OlderImageFilePath(granule, text)) + ".jp2";
}

}  // namespace

bool StaysInsideProduct(const std::string& relative) {
  if (relative.empty() || relative.front() == '/') return false;
  for (const char c : relative)
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  std::size_t start = 0;
  // The "<=" gives a trailing slash its own empty last part: for "a/", start reaches 2, the size,
  // and the empty part is refused.
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::vector<std::string> ParseGranuleMaskFiles(const std::string& document, const std::string& type) {
  std::vector<std::string> files;
  if (document.size() > kMaxMetadataBytes) return files;
  // fromRawData does not copy, so the document must outlive the reader.
  QXmlStreamReader xml(QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size())));
  const QString wanted = QString::fromStdString(type);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("MASK_FILENAME")) continue;
    if (xml.attributes().value(QStringLiteral("type")) != wanted) continue;
    const std::string file = xml.readElementText().trimmed().toStdString();
    if (StaysInsideProduct(file)) files.push_back(file);
  }
  // An error may come after names were already collected; a partial list is dropped too.
  if (xml.hasError()) files.clear();
  return files;
}

bool IsProductMetadataName(const std::string& fileName) {
  const std::string upper = UpperAscii(fileName);
  if (upper == "MTD_MSIL1C.XML" || upper == "MTD_MSIL2A.XML") return true;
  const bool xml = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".XML") == 0;
  return xml && (upper.find("_MTD_SAFL1C_") != std::string::npos || upper.find("_MTD_SAFL2A_") != std::string::npos);
}

TProductMetadata ParseProductMetadata(const std::string& document) {
  TProductMetadata metadata;
  if (document.size() > kMaxMetadataBytes) {
    metadata.Refusal = "the metadata file is too large to be product metadata";
    return metadata;
  }
  QXmlStreamReader xml(QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size())));
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (IsGranuleElement(xml.name())) {
      // Even a granule without an identifier gets an entry, so that the files after it are not
      // added to the previous granule.
      metadata.Granules.push_back({xml.attributes().value(QStringLiteral("granuleIdentifier")).toString().toStdString(), {}});
      continue;
    }
    if (metadata.Granules.empty()) continue;
    TProductGranule& granule = metadata.Granules.back();
    const std::string file = ImageFileOf(xml, granule.Identifier);
    if (file.empty()) continue;
    // The check runs on the assembled path, so a granuleIdentifier holding "../" is caught as well
    // as the element's own text.
    if (!StaysInsideProduct(file)) {
      metadata.Refusal = "the metadata names a file outside the product: " + file;
      return metadata;
    }
    granule.ImageFiles.push_back(file);
  }
  if (xml.hasError()) {
    metadata.Refusal = "the metadata is not readable XML: " + xml.errorString().toStdString() + " (line " +
                       std::to_string(xml.lineNumber()) + ")";
    return metadata;
  }
  auto& granules = metadata.Granules;
  // Granules without image files are dropped before the emptiness test, so a document listing
  // nothing but those is refused.
  granules.erase(std::remove_if(granules.begin(), granules.end(),
                                [](const TProductGranule& g) { return g.ImageFiles.empty(); }),
                 granules.end());
  if (metadata.Granules.empty()) metadata.Refusal = "the metadata lists no granule with band files";
  return metadata;
}

}  // namespace kel
