/*
 * Stores the stretch limits of a batch as JSON and reads them back. WriteLimitsFile saves a whole
 * record and returns a failure as text, while ReadLimitsFile throws on one and takes back only the
 * reflectances and the input names. Both reach the channels through kChannels, so what one writes
 * the other finds.
 */
#include "command/LimitsFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <stdexcept>

namespace orbicast {
namespace {

// The position is the index into Min and Max, the name is the key in the file; with a changed
// name, files written earlier would be refused.
constexpr const char* kChannels[] = {"red", "green", "blue"};
// A limits file is a few hundred bytes and a list of inputs.
constexpr qint64 kMaxLimitsFileBytes = 64 << 20;

QJsonArray Pair(double a, double b) { return QJsonArray{a, b}; }

QJsonArray Names(const std::vector<std::string>& names) {
  QJsonArray array;
  for (const std::string& name : names) array.append(QString::fromStdString(name));
  return array;
}

QJsonObject ChannelObject(const TLimitsRecord& record, std::size_t channel) {
  const double min = record.Limits.Min[channel], max = record.Limits.Max[channel];
  return {{"reflectance", Pair(min, max)},
          {"digital_numbers",
           Pair(std::round(record.Scale.Value(min)), std::round(record.Scale.Value(max)))}};
}

// Returns the exception instead of throwing it, so the throw stands in the caller, where the
// control flow can be seen.
std::invalid_argument Wrong(const std::string& path, const std::string& what) {
  return std::invalid_argument("--limits-from " + path + ": " + what);
}

double Reflectance(const QJsonValue& value, const std::string& path) {
  // A quoted number such as "0.1" is a JSON string and is refused; negative limits down to -10
  // pass.
  if (!value.isDouble() || !std::isfinite(value.toDouble()) || std::fabs(value.toDouble()) > 10)
    throw Wrong(path, "a reflectance limit is not a number between -10 and 10");
  return value.toDouble();
}

}  // namespace

std::optional<std::string> WriteLimitsFile(const std::string& path, const TLimitsRecord& record) {
  QJsonObject channels;
  for (std::size_t channel = 0; channel < 3; ++channel) channels[kChannels[channel]] = ChannelObject(record, channel);
  const QJsonObject root{{"same_limits", channels},
                         {"per_mille", Pair(record.LowPerMille, record.HighPerMille)},
                         {"digital_numbers_at", QJsonObject{{"offset", record.Scale.Offset},
                                                            {"quantification", record.Scale.Quantification}}},
                         {"inputs", Names(record.Limits.Inputs)},
                         {"left_out", Names(record.LeftOut)}};
  QSaveFile file(QString::fromStdString(path));
  // The chain stops at the first failure, so commit, which puts the finished file in place, runs
  // only after a successful write; until then an earlier file of that name stays as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit())
    return "--limits-out " + path + ": " + file.errorString().toStdString();
  return std::nullopt;
}

TReflectanceLimits ReadLimitsFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw Wrong(path, file.errorString().toStdString());
  // Tested before readAll, so an oversized file is not loaded into memory.
  if (file.size() > kMaxLimitsFileBytes) throw Wrong(path, "too large to be a limits file");
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  // May come ahead of the error test because a failed parse gives a null document, whose object is
  // empty.
  const QJsonObject channels = document.object().value("same_limits").toObject();
  if (error.error != QJsonParseError::NoError) throw Wrong(path, "not JSON: " + error.errorString().toStdString());
  TReflectanceLimits limits;
  for (std::size_t channel = 0; channel < 3; ++channel) {
    // In Qt a missing key or a value of another type converts to an empty object or array, so such
    // cases all end in the size test below.
    const QJsonArray pair = channels.value(kChannels[channel]).toObject().value("reflectance").toArray();
    if (pair.size() != 2) throw Wrong(path, std::string("no reflectance limits for ") + kChannels[channel]);
    limits.Min[channel] = Reflectance(pair[0], path);
    limits.Max[channel] = Reflectance(pair[1], path);
    if (limits.Min[channel] >= limits.Max[channel])
      throw Wrong(path, std::string("the ") + kChannels[channel] + " limits are not in order");
  }
  // The names are optional: without an inputs array the loop does not run and Inputs stays empty.
  for (const QJsonValue& input : document.object().value("inputs").toArray())
    limits.Inputs.push_back(input.toString().toStdString());
  return limits;
}

}  // namespace orbicast
