#include "command/CommandLineOptions.h"

#include <charconv>
#include <stdexcept>

namespace orbicast {

std::string OrbicastCliUsage() {
  return std::string(
             "usage: orbicast-cli [options] FILE...\n"
             "\n"
             "Converts each FILE into a colour JPEG beside it, as Orbicast does: a\n"
             "Sentinel-2 band file (..._B02.jp2, _B03, _B04 or _B08) with the other bands\n"
             "of its set, a Landsat-7 or plain band TIFF set, or a single 48-bit PNG or TIFF.\n"
             "\n"
             "  --crop L,T,R,B      crop region in full-image pixels (default 0,0,10980,10980)\n"
             "  --preset NAME       a crop preset from the presets file Orbicast.ini\n"
             "                      (sets the region and the preset name)\n"
             "  --preset-in-name    put the preset name into the output file name\n"
             "  --limits MIN,MAX    histogram limits in parts per thousand (default 5,999)\n"
             "  --gamma PERCENT     gamma in percent (default 140)\n"
             "  --quality Q         superb | good | normal (default good)\n"
             "  --log FILE          write the event log to FILE, which may be none of the\n"
             "                      files that the run reads or writes, nor a list or\n"
             "                      the report\n"
             "  --no-georef         write no map position (world file, .aux.xml) beside\n"
             "                      the JPEG, and remove an older one\n"
             "  --no-cloud-mask     take the limits from every pixel, clouds too, even\n"
             "                      when the set has a cloud mask (SCL, MSK_CLASSI)\n"
             "  --max-size N        write a quick look instead of the full picture: at most\n"
             "                      N pixels on its longer side, aspect kept, named\n"
             "                      NAME-Npx.jpg (NAME-processed-1024px.jpg for 1024)\n"
             "  --saved             start from Orbicast's saved settings instead of the\n"
             "                      first-start values\n") +
         kel::kBatchOptionsUsage +
         "\n"
         "A value follows its option as the next argument or after \"=\" (--crop=L,T,R,B).\n"
         "Ranges: crop Left and Top 0..10799, Right and Bottom 200..10980; limits\n"
         "1..499 and 501..999; gamma 50..200.\n"
         "\n"
         "Every file given is converted; a failure prints its text and the next file\n"
         "follows. Progress and success go to standard output; warnings and failures,\n"
         "with their reasons, to standard error.\n"
         "\n"
         "Exit status: 0 when every file produced its JPEG (or was left alone by\n"
         "--skip-existing), 1 when any failed, 75 when every failure was temporary\n"
         "(disk full, quota, out of memory: a later try may succeed), 2 for a usage\n"
         "error.\n";
}

namespace {

int ParseInteger(const std::string& text, const std::string& what) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::invalid_argument(what + ": \"" + text + "\" is not a whole number");
  return value;
}

int InRange(int value, const TSettingRange& range, const std::string& what) {
  if (!range.Contains(value))
    throw std::invalid_argument(what + " " + std::to_string(value) + " is outside " + std::to_string(range.Min) +
                                ".." + std::to_string(range.Max));
  return value;
}

std::vector<int> ParseList(const std::string& text, size_t count, const std::string& what) {
  std::vector<int> values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    values.push_back(ParseInteger(text.substr(start, comma - start), what));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != count)
    throw std::invalid_argument(what + " takes " + std::to_string(count) + " numbers separated by commas");
  return values;
}

int ParseQuality(const std::string& text) {
  if (text == "superb") return 0;
  if (text == "good") return 1;
  if (text == "normal") return 2;
  throw std::invalid_argument("--quality takes superb, good or normal, not \"" + text + "\"");
}

// A quick look's size: a whole number of pixels, 1 or more.
int ParseMaxSize(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1)
    throw std::invalid_argument("--max-size takes a whole number of pixels, 1 or more, not \"" + text + "\"");
  return value;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  kel::TBatchCommandLine parser;
  for (const char* name : {"crop", "preset", "limits", "gamma", "quality", "log", "max-size"})
    parser.AddOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("VALUE")));
  for (const char* name : {"preset-in-name", "saved", "no-georef", "no-cloud-mask"})
    parser.AddOption(QCommandLineOption(QString::fromLatin1(name), QString()));
  TCommandLine result;
  static_cast<kel::TBatchOptions&>(result) = parser.Parse(arguments);
  if (result.help || result.version) return result;

  auto value = [&parser](const char* name) -> std::optional<std::string> {
    if (!parser.IsSet(QString::fromLatin1(name))) return std::nullopt;
    return parser.Value(QString::fromLatin1(name));
  };
  if (const auto crop = value("crop")) {
    const auto v = ParseList(*crop, 4, "--crop");
    result.crop = TCropRegion{InRange(v[0], kCropLeftSetting.Range, "crop Left"), InRange(v[1], kCropTopSetting.Range, "crop Top"),
                              InRange(v[2], kCropRightSetting.Range, "crop Right"),
                              InRange(v[3], kCropBottomSetting.Range, "crop Bottom")};
  }
  result.preset = value("preset");
  result.presetInName = parser.IsSet(QStringLiteral("preset-in-name"));
  if (const auto limits = value("limits")) {
    const auto v = ParseList(*limits, 2, "--limits");
    result.limits = {InRange(v[0], kHistoMinSetting.Range, "lower limit"), InRange(v[1], kHistoMaxSetting.Range, "upper limit")};
  }
  if (const auto gamma = value("gamma"))
    result.gammaPercent = InRange(ParseInteger(*gamma, "--gamma"), kGammaPercentSetting.Range, "gamma percent");
  if (const auto quality = value("quality")) result.quality = ParseQuality(*quality);
  result.logFile = value("log");
  if (result.logFile && result.logFile->empty()) throw std::invalid_argument("--log needs the name of the log file");
  result.saved = parser.IsSet(QStringLiteral("saved"));
  result.noGeoref = parser.IsSet(QStringLiteral("no-georef"));
  result.noCloudMask = parser.IsSet(QStringLiteral("no-cloud-mask"));
  if (const auto maxSize = value("max-size")) result.maxSize = ParseMaxSize(*maxSize);
  return result;
}

void ApplyCommandLine(const TCommandLine& commandLine, TSettingValues& values) {
  if (commandLine.crop) {
    values.CropLeft = commandLine.crop->Left;
    values.CropTop = commandLine.crop->Top;
    values.CropRight = commandLine.crop->Right;
    values.CropBottom = commandLine.crop->Bottom;
  }
  if (commandLine.limits) {
    values.HistoMin = commandLine.limits->first;
    values.HistoMax = commandLine.limits->second;
  }
  if (commandLine.gammaPercent) values.GammaPercent = commandLine.gammaPercent;
  if (commandLine.quality) values.QualityIndex = *commandLine.quality;
  if (commandLine.presetInName) values.PresetNameInFile = true;
  if (commandLine.noGeoref) values.WriteMapPosition = false;
  if (commandLine.noCloudMask) values.LeaveCloudsOut = false;
  if (commandLine.falseColour) values.ProductFalseColour = true;
}

}  // namespace orbicast
