/*
 * Finds the quantification and offset that turn a band's digital numbers into reflectance, from
 * product metadata or from a STAC item. For a band file, the path is followed up to its metadata,
 * the document is parsed into a TProductRadiometry, and the band code from the file name picks the
 * offset by its numeric id. For an item's asset, the declared raster scale and the processing
 * baseline are weighed against each other. Whatever cannot be told ends as a default TBandScale
 * rather than an error, so callers must look at Known before using the numbers.
 */
#include "products/Reflectance.h"

#include "archive/InputBytes.h"
#include "core/Paths.h"
#include "products/ProductMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>

namespace kel {
namespace {

// Folders between a band file and its .SAFE folder: GRANULE/<g>/IMG_DATA/R10m.
constexpr int kMaxFoldersUp = 5;
// Products since 04.00 carry the offset; Level-1C and Level-2A alike.
constexpr double kOffsetSinceBaseline4 = -1000;
// Used where the baseline is the sole source; product metadata gives its own quantification.
constexpr double kQuantification = 10000;

// Whole values print without a fraction, -1000 as "-1000"; the 1e15 bound keeps the cast within
// long long. Others take the shortest text that reads back to the same value.
std::string NumberText(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A value read from reflectance units: whole when it is whole but for the
// rounding of the division.
double Whole(double value) {
  // The tolerance is absolute: 9999.9999999 becomes 10000, but 9999.99 stays as it is.
  const double rounded = std::round(value);
  return std::fabs(value - rounded) <= 1e-6 ? rounded : value;
}

std::optional<double> NumberOf(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool IsQuantificationElement(QStringView name) {
  return name == QLatin1String("QUANTIFICATION_VALUE") || name == QLatin1String("BOA_QUANTIFICATION_VALUE");
}
bool IsOffsetElement(QStringView name) {
  return name == QLatin1String("RADIO_ADD_OFFSET") || name == QLatin1String("BOA_ADD_OFFSET");
}

// Takes what the element the reader stands on says of the bands' values.
void ReadRadiometryElement(QXmlStreamReader& xml, TProductRadiometry& radiometry) {
  const QStringView name = xml.name();
  if (IsQuantificationElement(name)) {
    const auto value = NumberOf(xml.readElementText());
    // The first positive quantification wins, whereas a repeated offset for one band replaces the
    // earlier one.
    if (value && *value > 0 && !radiometry.Quantification) radiometry.Quantification = value;
  } else if (IsOffsetElement(name)) {
    // The attribute must be read before readElementText, which moves the reader off the start
    // element.
    const auto band = NumberOf(xml.attributes().value(QStringLiteral("band_id")).toString());
    const auto value = NumberOf(xml.readElementText());
    if (band && value && *band >= 0 && *band == std::floor(*band)) radiometry.Offsets[static_cast<int>(*band)] = *value;
  } else if (name == QLatin1String("PROCESSING_BASELINE") && radiometry.ProcessingBaseline.empty()) {
    radiometry.ProcessingBaseline = xml.readElementText().trimmed().toStdString();
  }
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The length test comes first because the subtraction would wrap around for a text shorter than
  // the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "B04" of "B4", "b04", "B04"; "B8A" of "b8a"; empty for other names.
std::string CanonicalBand(const std::string& band) {
  const auto id = BandIdOf(band);
  if (!id) return {};
  if (*id == 8) return "B8A";
  // Undoes the numbering of BandIdOf: "b4" has id 3 and gives "B04", while ids above 8 are the
  // band number itself, so 11 gives "B11".
  const int number = *id < 8 ? *id + 1 : *id;
  return std::string(number < 10 ? "B0" : "B") + std::to_string(number);
}

std::string MetadataFileInSafe(const std::filesystem::path& safe) {
  // The fixed names are tried before the folder is listed, Level-2A first. A folder that cannot be
  // opened yields no entries, and so an empty result.
  for (const char* name : {"MTD_MSIL2A.xml", "MTD_MSIL1C.xml"})
    if (!NotARegularFile((safe / name).string())) return (safe / name).string();
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(safe, error)) {
    const std::string path = item.path().string();
    if (IsProductMetadataName(item.path().filename().string()) && !NotARegularFile(path)) return path;
  }
  return {};
}

// --- STAC items ---

const std::set<std::string>& CommonBandNames() {
  static const std::set<std::string> names{"coastal", "blue",  "green", "red",    "rededge1", "rededge2", "rededge3",
                                           "nir",     "nir08", "nir09", "cirrus", "swir16",   "swir22"};
  return names;
}

// True when the asset's key names a reflectance band: "red", "B04",
// "B04_10m", "red-jp2"; not "scl", "aot", "visual".
bool NamesReflectanceBand(const QString& key) {
  std::string name = key.toLower().toStdString();
  // "-jp2" goes before the resolution, since it stands last: "b04_10m-jp2" becomes "b04_10m", then
  // "b04".
  if (EndsWith(name, "-jp2")) name.resize(name.size() - 4);
  for (const char* resolution : {"_10m", "_20m", "_60m"})
    if (EndsWith(name, resolution)) name.resize(name.size() - 4);
  return BandIdOf(name).has_value() || CommonBandNames().count(name) > 0;
}

QJsonObject AssetOf(const QJsonObject& item, const QString& key) {
  const QJsonObject assets = item.value(QStringLiteral("assets")).toObject();
  // Keys are compared without regard to case; an item without the asset gives an empty object,
  // which ScaleOfItemAsset takes as unknown.
  for (auto it = assets.begin(); it != assets.end(); ++it)
    if (it.key().compare(key, Qt::CaseInsensitive) == 0) return it.value().toObject();
  return {};
}

// The scale of reflectance units that the asset declares, in digital numbers.
std::optional<TBandScale> DeclaredScale(const QJsonObject& asset) {
  // An absent or empty array gives an empty object here, which leads to the asset's own
  // raster:scale and raster:offset below.
  QJsonObject fields = asset.value(QStringLiteral("raster:bands")).toArray().at(0).toObject();
  QString scaleKey = QStringLiteral("scale"), offsetKey = QStringLiteral("offset");
  std::string source = "item raster:bands";
  if (!fields.value(scaleKey).isDouble()) {
    fields = asset;
    scaleKey = QStringLiteral("raster:scale");
    offsetKey = QStringLiteral("raster:offset");
    source = "item raster:offset";
  }
  // An offset without its scale says nothing of reflectance.
  const double factor = fields.value(scaleKey).toDouble(0);
  if (!(factor > 0) || !std::isfinite(factor)) return std::nullopt;
  const QJsonValue offset = fields.value(offsetKey);
  // A missing or null offset counts as 0, but one of another type, such as a string, makes the
  // whole declaration unusable.
  if (!offset.isDouble() && !offset.isUndefined() && !offset.isNull()) return std::nullopt;
  TBandScale result;
  // The item declares reflectance = number * scale + offset; here it is kept as (number + Offset)
  // / Quantification. Scale 0.0001 and offset -0.1 give 10000 and -0.1 * 10000 = -1000.
  result.Quantification = Whole(1.0 / factor);
  result.Offset = Whole(offset.toDouble(0) * result.Quantification);
  result.Known = true;
  result.Source = source;
  return result;
}

// The scale of a reflectance band by the processing baseline ("05.11") alone.
std::optional<TBandScale> BaselineScale(const QJsonObject& item) {
  const QString baseline = item.value(QStringLiteral("properties")).toObject()
                               .value(QStringLiteral("s2:processing_baseline")).toString();
  const auto version = NumberOf(baseline);
  if (!version) return std::nullopt;
  TBandScale result;
  // Baselines compare as numbers: "03.01" gives offset 0, "04.00" and "05.11" give -1000.
  result.Offset = *version >= 4.0 ? kOffsetSinceBaseline4 : 0;
  result.Quantification = kQuantification;
  result.Known = true;
  result.Source = "processing baseline " + baseline.trimmed().toStdString();
  return result;
}

// Earth Search's first Level-2A collection: its declared offset and its
// boa_offset_applied flag do not tell what its files hold.
bool IsLegacyEarthSearchItem(const QJsonObject& item) {
  // The flag's presence is enough; its value is not looked at. Without it, the collection id must
  // match and a link must also lead to Earth Search.
  if (item.value(QStringLiteral("properties")).toObject().contains(QStringLiteral("earthsearch:boa_offset_applied")))
    return true;
  if (item.value(QStringLiteral("collection")).toString() != QLatin1String("sentinel-2-l2a")) return false;
  for (const QJsonValue link : item.value(QStringLiteral("links")).toArray())
    if (link.toObject().value(QStringLiteral("href")).toString().contains(QLatin1String("earth-search"))) return true;
  return false;
}

}  // namespace

std::string DescribeOffset(const TBandScale& scale) {
  if (!scale.Known) return "offset unknown";
  return "offset " + NumberText(scale.Offset) + (scale.Source.empty() ? std::string() : " (" + scale.Source + ")");
}

TProductRadiometry ParseProductRadiometry(const std::string& document) {
  TProductRadiometry radiometry;
  if (document.size() > kMaxMetadataBytes) return radiometry;
  QXmlStreamReader xml(QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size())));
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement) ReadRadiometryElement(xml, radiometry);
  // Values read before the error are dropped: a document broken off after its quantification would
  // otherwise pass for one that lists no offsets.
  if (xml.hasError()) return {};
  return radiometry;
}

std::optional<int> BandIdOf(const std::string& band) {
  const std::string upper = UpperAscii(band);
  // At most two digits follow the "B", so the number below cannot overflow.
  if (upper.size() < 2 || upper.size() > 3 || upper[0] != 'B') return std::nullopt;
  if (upper == "B8A") return 8;
  int number = 0;
  for (std::size_t i = 1; i < upper.size(); ++i) {
    if (upper[i] < '0' || upper[i] > '9') return std::nullopt;
    number = number * 10 + (upper[i] - '0');
  }
  if (number < 1 || number > 12) return std::nullopt;
  // Ids follow the metadata's band_id, where B8A sits between B08 and B09: B01 to B08 are 0 to 7,
  // B8A is 8, and B09 to B12 keep their number.
  return number <= 8 ? number - 1 : number;
}

std::string BandOfFileName(const std::string& path) {
  std::string stem = FileNameOf(path);
  if (const std::size_t dot = stem.find_last_of('.'); dot != std::string::npos) stem.resize(dot);
  // The band is the last part that names one: tile and date come before it.
  std::string band;
  std::size_t start = 0;
  while (start <= stem.size()) {
    const std::size_t end = std::min(stem.find('_', start), stem.size());
    const std::string part = stem.substr(start, end - start);
    // Exactly three characters are asked for, so "B4" is passed over here although BandIdOf knows
    // it. In "T33XWJ_B04_10m", "B04" is taken and "10m" leaves it standing, as it names no band.
    if (part.size() == 3 && !CanonicalBand(part).empty()) band = CanonicalBand(part);
    start = end + 1;
  }
  return band;
}

TBandScale ScaleOfBand(const TProductRadiometry& radiometry, const std::string& band, const std::string& source) {
  TBandScale scale;
  // Without a quantification the offsets are of no use, so the scale stays at its defaults.
  if (!radiometry.Quantification) return scale;
  scale.Quantification = *radiometry.Quantification;
  // A document with no offsets at all still gives a known scale, with Offset left at its default.
  if (!radiometry.Offsets.empty()) {
    const auto id = BandIdOf(band);
    const auto offset = id ? radiometry.Offsets.find(*id) : radiometry.Offsets.end();
    // A list without this band's offset does not say it is 0.
    if (offset == radiometry.Offsets.end()) return {};
    scale.Offset = offset->second;
  }
  scale.Known = true;
  scale.Source = source;
  return scale;
}

std::string ProductMetadataAbove(const std::string& bandPath) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(bandPath, error).parent_path();
  if (error) return {};
  // Earth Search's item folders keep the product's metadata beside the bands.
  const std::filesystem::path beside = folder / "product_metadata.xml";
  if (std::filesystem::is_regular_file(beside, error)) return beside.string();
  // The band's own folder is tried first, so for X.SAFE/GRANULE/g/IMG_DATA/R10m the fifth step
  // reaches X.SAFE. The root has no relative path and ends the walk. The nearest .SAFE folder
  // decides, even when it holds no metadata.
  for (int up = 0; up < kMaxFoldersUp && folder.has_relative_path(); ++up, folder = folder.parent_path())
    if (EndsWith(UpperAscii(folder.filename().string()), ".SAFE")) return MetadataFileInSafe(folder);
  return {};
}

TBandScale ScaleOfBandFile(const std::string& bandPath) {
  const std::string metadata = ProductMetadataAbove(bandPath);
  std::string document, why;
  // No metadata and unreadable metadata both give the default scale; the reason in `why` is not
  // passed on.
  if (metadata.empty() || !ReadWholeInput(metadata, kMaxMetadataBytes, document, why)) return {};
  return ScaleOfBand(ParseProductRadiometry(document), BandOfFileName(bandPath), FileNameOf(metadata));
}

TBandScale ScaleOfItemAsset(const std::string& itemJson, const std::string& assetKey) {
  // Text that is not JSON gives an empty object, hence no asset and a default scale.
  const QJsonObject item = QJsonDocument::fromJson(QByteArray::fromStdString(itemJson)).object();
  const QString key = QString::fromStdString(assetKey);
  const QJsonObject asset = AssetOf(item, key);
  if (asset.isEmpty()) return {};
  const bool reflectance = NamesReflectanceBand(key);
  // The baseline speaks for reflectance bands alone; an asset such as "scl" can still get a scale
  // it declares itself.
  const std::optional<TBandScale> byBaseline = reflectance ? BaselineScale(item) : std::nullopt;
  // This must come before the declared scale, which would otherwise win for these items as it does
  // for others.
  if (byBaseline && IsLegacyEarthSearchItem(item)) return *byBaseline;
  if (const auto declared = DeclaredScale(asset)) return *declared;
  return byBaseline.value_or(TBandScale{});
}

}  // namespace kel
