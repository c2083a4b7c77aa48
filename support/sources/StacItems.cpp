/*
 * Reads STAC JSON into items with their band assets chosen and hrefs resolved. ParseStacDocument
 * handles a single Feature or each member of a FeatureCollection through ItemOf, which looks up
 * assets by key and decides whether the item is usable. Refusals have two levels: one on the
 * document when it yields no items, and one on each item, which stays in the list so that the
 * others can still be used.
 */
#include "sources/StacItems.h"

#include "core/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <initializer_list>

namespace kel {
namespace {

bool IsUrl(const std::string& text) {
  const std::size_t scheme = text.find("://");
  return scheme != std::string::npos && scheme > 0 && text.find('/') > scheme;
}

// The asset under one of `keys` (case-insensitive), the first key first;
// a "-jp2" twin only when no key itself is there.
std::optional<TItemAsset> AssetOf(const QJsonObject& assets, std::initializer_list<const char*> keys,
                                  const std::string& location) {
  // The suffix is the outer loop, so every plain key is tried before any twin: for red the order
  // is red, B04, B04_10m, then red-jp2 and so on. A matching asset without an href is passed over
  // and the search goes on.
  for (const char* suffix : {"", "-jp2"})
    for (const char* key : keys)
      for (auto asset = assets.begin(); asset != assets.end(); ++asset) {
        if (!EqualNoCase(asset.key().toStdString(), std::string(key) + suffix)) continue;
        const std::string href = asset.value().toObject().value("href").toString().toStdString();
        if (!href.empty()) return TItemAsset{asset.key().toStdString(), ResolveHref(href, location)};
      }
  return std::nullopt;
}

// "sentinel-2a", "Sentinel-2B", "Sentinel 2": letters and digits only, lower case.
std::string Plain(const QString& text) {
  std::string plain;
  for (const QChar c : text.toLower())
    if (c.isLetterOrNumber()) plain += static_cast<char>(c.unicode());
  return plain;
}

bool IsSentinel2(const QJsonObject& item) {
  const QJsonObject properties = item.value("properties").toObject();
  // These two fields must begin with the name, as "Sentinel-2A" does once plain; the collection
  // may hold it anywhere, since archives add their own prefixes and suffixes.
  for (const QString& field : {QStringLiteral("constellation"), QStringLiteral("platform")})
    if (Plain(properties.value(field).toString()).rfind("sentinel2", 0) == 0) return true;
  return Plain(item.value("collection").toString()).find("sentinel2") != std::string::npos;
}

TStacItem ItemOf(const QJsonObject& object, const std::string& location) {
  TStacItem item;
  item.Id = object.value("id").toString().toStdString();
  item.Collection = object.value("collection").toString().toStdString();
  item.Json = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
  const QJsonObject assets = object.value("assets").toObject();
  item.Red = AssetOf(assets, {"red", "B04", "B04_10m"}, location);
  item.Green = AssetOf(assets, {"green", "B03", "B03_10m"}, location);
  item.Blue = AssetOf(assets, {"blue", "B02", "B02_10m"}, location);
  item.Nir = AssetOf(assets, {"nir", "B08", "B08_10m"}, location);
  item.SceneClassification = AssetOf(assets, {"scl", "SCL_20m"}, location);
  item.ProductMetadata = AssetOf(assets, {"product_metadata", "product-metadata", "granule_metadata"}, location);
  const std::string name = "item " + (item.Id.empty() ? std::string("without an id") : item.Id);
  // Only the first reason found is kept. Near infrared, scene classification and metadata may be
  // missing without a refusal.
  if (!IsSentinel2(object)) item.Refusal = name + " is not of Sentinel-2";
  else if (item.Id.empty() || item.Id.find('/') != std::string::npos) item.Refusal = name + ": no usable id";
  else if (!item.Red || !item.Green || !item.Blue) item.Refusal = name + " has no red, green and blue band assets";
  return item;
}

}  // namespace

std::string ResolveHref(const std::string& href, const std::string& location) {
  if (href.rfind("file://", 0) == 0) return href.substr(7);
  // front() needs a non-empty href; AssetOf skips empty ones before calling.
  if (IsUrl(href) || href.front() == '/') return href;
  std::string relative = href.rfind("./", 0) == 0 ? href.substr(2) : href;
  if (!IsUrl(location)) return FolderOf(location) + relative;
  const std::size_t query = location.find_first_of("?#");
  const std::string base = location.substr(0, query);
  return base.substr(0, base.rfind('/') + 1) + relative;
}

bool IsStacInput(const std::string& path) {
  std::string name = LowerAscii(IsUrl(path) ? path.substr(0, path.find_first_of("?#")) : FileNameOf(path));
  // The length test also rules out a file named just ".json".
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

TStacDocument ParseStacDocument(const std::string& json, const std::string& location) {
  TStacDocument document;
  // Checked before parsing, which would build the whole document in memory.
  if (json.size() > kMaxStacBytes) {
    document.Refusal = "too large to be a STAC item";
    return document;
  }
  QJsonParseError error{};
  // After a parse error, or when the top level is an array, object() gives an empty object; the
  // latter ends below as "not a STAC item".
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error).object();
  if (error.error != QJsonParseError::NoError) {
    document.Refusal = "not JSON: " + error.errorString().toStdString();
    return document;
  }
  const QString type = root.value("type").toString();
  if (type == "Feature") document.Items.push_back(ItemOf(root, location));
  else if (type == "FeatureCollection")
    for (const QJsonValue& feature : root.value("features").toArray())
      document.Items.push_back(ItemOf(feature.toObject(), location));
  else document.Refusal = "not a STAC item or item collection";
  if (document.Refusal.empty() && document.Items.empty()) document.Refusal = "an item collection without items";
  return document;
}

}  // namespace kel
