/*
 * Turns the arguments of orbicast-cli into a checked TCommandLine and lays its values over a run's
 * settings. ParseCommandLine hands the arguments to the batch parser, then reads the values by
 * option name and passes their text through small parsers that throw std::invalid_argument with a
 * message for the user, so the first mistake ends the parse. Rules that span several options are
 * checked last, once the fields they compare are filled. ApplyCommandLine takes such a result and
 * writes only what was given, which leaves the first-start or saved values in place elsewhere.
 */
#include "command/CommandLineOptions.h"

#include <charconv>
#include <stdexcept>

namespace orbicast {

std::string OrbicastCliUsage() {
  // Ranges, defaults and accepted words are spelled out here as plain text, so a change to a
  // setting's range or to a parser below has to be repeated here by hand.
  return std::string(
             "usage: orbicast-cli [options] FILE...\n"
             "\n"
             "Converts each FILE into a colour JPEG beside it, as Orbicast does: a\n"
             "Sentinel-2 band file (..._B02.jp2, _B03, _B04 or _B08, the same as GeoTIFFs\n"
             "with .tif, or an Earth Search item folder's B04.tif) with the other bands of\n"
             "its set, a product (folder, metadata file or zip), a STAC item or item\n"
             "collection (.json, each item named after its id), a Landsat-7 or plain band\n"
             "TIFF set, or a single 48-bit PNG or TIFF.\n"
             "\n") +
         kel::kUrlInputsUsage +
         std::string(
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
             "                      first-start values\n"
             "  --rendering R       stretch: between the picture's own histogram limits\n"
             "                      (default); tci: ESA's TCI look, reflectance 0 to 0.25\n"
             "                      (Level-1C 0.3558), no gamma; reflectance: fixed limits\n"
             "                      in reflectance (--reflectance), with the gamma\n"
             "  --reflectance MIN,MAX  the reflectance rendering's limits (default 0,0.3)\n"
             "  --offset N          the bands' offset in digital numbers (-1000 since\n"
             "                      processing baseline 04.00), in place of what the\n"
             "                      product metadata says; none said: 0\n"
             "  --same-limits       one stretch for every input: the limits are taken from\n"
             "                      the pooled histograms of reflectance of all inputs,\n"
             "                      measured first on 1024 px quick looks of their bands\n"
             "  --limits-out FILE   with --same-limits: write the limits measured to FILE\n"
             "                      (JSON), for --limits-from in later runs or shards\n"
             "  --measure-only      with --same-limits: measure and stop, converting nothing\n"
             "  --limits-from FILE  apply the limits that FILE holds, as --same-limits\n"
             "                      would; a sharded batch measures once with\n"
             "                      --same-limits --limits-out FILE and gives every shard\n"
             "                      --limits-from FILE\n") +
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
         "(disk full, quota, out of memory, the network: a later try may succeed),\n"
         "2 for a usage error.\n";
}

namespace {

// from_chars stops at the first character that does not belong to the number, so the test of end
// is what refuses "12px" (12 read, two characters left over). A leading minus is accepted, a plus
// sign or a blank is not, and a number too large for int comes back as an error instead of
// wrapping.
int ParseInteger(const std::string& text, const std::string& what) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::invalid_argument(what + ": \"" + text + "\" is not a whole number");
  return value;
}

// Returns the value unchanged, so that a check can stand inside an initializer; the text in what
// opens the message.
int InRange(int value, const TSettingRange& range, const std::string& what) {
  if (!range.Contains(value))
    throw std::invalid_argument(what + " " + std::to_string(value) + " is outside " + std::to_string(range.Min) +
                                ".." + std::to_string(range.Max));
  return value;
}

std::vector<int> ParseList(const std::string& text, size_t count, const std::string& what) {
  std::vector<int> values;
  size_t start = 0;
  // One piece is taken per pass, and the last is the one with no comma after it: "5,999" gives 5
  // from start 0, then 999 from start 2. An empty piece, as in "5,", reaches ParseInteger and is
  // refused there.
  while (true) {
    const size_t comma = text.find(',', start);
    // For the last piece comma is npos, and npos less start still reaches past the end, so substr
    // cuts the piece at the end of the text.
    values.push_back(ParseInteger(text.substr(start, comma - start), what));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The count is compared after the loop, so a piece that is no number is reported ahead of a
  // wrong count.
  if (values.size() != count)
    throw std::invalid_argument(what + " takes " + std::to_string(count) + " numbers separated by commas");
  return values;
}

// The numbers are item indexes that ApplyCommandLine stores as QualityIndex, so they must keep the
// order of the quality items.
int ParseQuality(const std::string& text) {
  if (text == "superb") return 0;
  if (text == "good") return 1;
  if (text == "normal") return 2;
  throw std::invalid_argument("--quality takes superb, good or normal, not \"" + text + "\"");
}

// A quick look's size: a whole number of pixels, 1 or more.
int ParseMaxSize(const std::string& text) {
  int value = 0;
  // Zero is refused along with negative sizes because a maxSize of 0 stands for the full picture.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1)
    throw std::invalid_argument("--max-size takes a whole number of pixels, 1 or more, not \"" + text + "\"");
  return value;
}

// Reflectance in thousandths: "0.3" is 300.
int ParseReflectance(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "nan" as a double. The range is written as a negated test because NaN
  // fails both comparisons and is then refused like any value outside 0 to 2.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 2))
    throw std::invalid_argument("--reflectance takes reflectances from 0 to 2, not \"" + text + "\"");
  // Adding 0.5 before the cast rounds to the nearest thousandth: 0.3558 gives 355.8, then 356.3,
  // and is stored as 356, where the cast alone would give 355.
  return static_cast<int>(value * 1000 + 0.5);
}

std::pair<int, int> ParseReflectanceRange(const std::string& text) {
  const std::size_t comma = text.find(',');
  // Exactly one comma gets past this test, so the two substr calls below split the whole text
  // between them.
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
    throw std::invalid_argument("--reflectance takes MIN,MAX, two reflectances separated by a comma");
  const int min = ParseReflectance(text.substr(0, comma)), max = ParseReflectance(text.substr(comma + 1));
  // The comparison is made after rounding to thousandths, so two limits that fall on the same one
  // are refused: 0.1001 and 0.1004 both become 100.
  if (min >= max) throw std::invalid_argument("--reflectance: MIN must be below MAX");
  return {min, max};
}

TRenderingKind ParseRendering(const std::string& text) {
  if (const auto kind = RenderingNamed(text)) return *kind;
  throw std::invalid_argument("--rendering takes stretch, tci or reflectance, not \"" + text + "\"");
}

// The limits options go together with the stretch and each other only so.
void CheckSharedLimits(const TCommandLine& line) {
  if (line.sameLimits && line.limitsFrom)
    throw std::invalid_argument("--same-limits measures the limits, --limits-from reads them: give one of them");
  if (line.limitsOut && !line.sameLimits)
    throw std::invalid_argument("--limits-out writes the limits that --same-limits measures: give both");
  const bool shared = line.sameLimits || line.limitsFrom;
  // No --rendering counts as stretch, so the condition can hold only when the option was given;
  // that is why the message may dereference line.rendering.
  if (shared && line.rendering.value_or(TRenderingKind::Stretch) != TRenderingKind::Stretch)
    throw std::invalid_argument("--same-limits and --limits-from are limits of the stretch rendering, not of " +
                                std::string(RenderingName(*line.rendering)));
  if (line.sameLimits && line.shard)
    throw std::invalid_argument(
        "--same-limits measures every input of the batch, and a shard sees only its own: measure once with "
        "--same-limits --measure-only --limits-out FILE, then give every shard --limits-from FILE");
  if (line.measureOnly && !line.sameLimits)
    throw std::invalid_argument("--measure-only measures the limits of --same-limits: give both");
}

}  // namespace

// The order of the reads below decides which of several mistakes the user is told about, since the
// first one throws.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  kel::TBatchCommandLine parser;
  // The options in this loop take a value, those in the next are flags. A new option is registered
  // in one of the two and read by the same name further down.
  for (const char* name : {"crop", "preset", "limits", "gamma", "quality", "log", "max-size", "rendering",
                           "reflectance", "offset", "limits-out", "limits-from"})
    parser.AddOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("VALUE")));
  for (const char* name : {"preset-in-name", "saved", "no-georef", "no-cloud-mask", "same-limits", "measure-only"})
    parser.AddOption(QCommandLineOption(QString::fromLatin1(name), QString()));
  TCommandLine result;
  // Assigns only the base part of result; Orbicast's own fields keep their defaults until they are
  // read below.
  static_cast<kel::TBatchOptions&>(result) = parser.Parse(arguments);
  // A request for help or the version returns before Orbicast's own options are checked, so a
  // wrong value beside it raises no error here.
  if (result.help || result.version) return result;

  // Keeps an option that was not given (nullopt) apart from one given with empty text, which the
  // number parsers and the file name checks refuse.
  auto value = [&parser](const char* name) -> std::optional<std::string> {
    if (!parser.IsSet(QString::fromLatin1(name))) return std::nullopt;
    return parser.Value(QString::fromLatin1(name));
  };
  if (const auto crop = value("crop")) {
    // ParseList throws unless it finds four numbers, so v[0] to v[3] exist. Braces evaluate from
    // left to right, so Left is the first edge reported when several are out of range.
    const auto v = ParseList(*crop, 4, "--crop");
    result.crop = TCropRegion{InRange(v[0], kCropLeftSetting.Range, "crop Left"), InRange(v[1], kCropTopSetting.Range, "crop Top"),
                              InRange(v[2], kCropRightSetting.Range, "crop Right"),
                              InRange(v[3], kCropBottomSetting.Range, "crop Bottom")};
  }
  result.preset = value("preset");
  result.presetInName = parser.IsSet(QStringLiteral("preset-in-name"));
  if (const auto limits = value("limits")) {
    const auto v = ParseList(*limits, 2, "--limits");
    // With the ranges that the help text gives, 1..499 and 501..999, the lower limit stays below
    // the upper one without a test of its own.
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
  if (const auto rendering = value("rendering")) result.rendering = ParseRendering(*rendering);
  if (const auto reflectance = value("reflectance")) result.reflectance = ParseReflectanceRange(*reflectance);
  if (const auto offset = value("offset"))
    result.offset = InRange(ParseInteger(*offset, "--offset"), kOffsetSetting.Range, "offset");
  result.sameLimits = parser.IsSet(QStringLiteral("same-limits"));
  result.measureOnly = parser.IsSet(QStringLiteral("measure-only"));
  result.limitsOut = value("limits-out");
  result.limitsFrom = value("limits-from");
  // The loop holds pointers to the optionals: the first dereference asks whether the option was
  // given, the second reads its text, so an absent option passes.
  for (const auto* file : {&result.limitsOut, &result.limitsFrom})
    if (*file && (*file)->empty()) throw std::invalid_argument("--limits-out and --limits-from need a file name");
  // Compares sameLimits, measureOnly, limitsOut, limitsFrom and rendering, so it has to come after
  // all of them are read; the shard is already there from the batch options.
  CheckSharedLimits(result);
  return result;
}

// The preset's name, the log file, the quick look's size and the shared limits options are not
// copied into the settings here.
void ApplyCommandLine(const TCommandLine& commandLine, TSettingValues& values) {
  // A crop replaces all four edges together, so given edges are not mixed with saved ones.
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
  // These flags work in one direction: without the option the setting stays as it was, so a saved
  // PresetNameInFile of true remains true.
  if (commandLine.presetInName) values.PresetNameInFile = true;
  if (commandLine.noGeoref) values.WriteMapPosition = false;
  if (commandLine.noCloudMask) values.LeaveCloudsOut = false;
  if (commandLine.falseColour) values.ProductFalseColour = true;
  // The index is the enumerator's number, so the order of TRenderingKind has to match what reads
  // RenderingIndex.
  if (commandLine.rendering) values.RenderingIndex = static_cast<int>(*commandLine.rendering);
  if (commandLine.reflectance) {
    values.ReflectanceMinPerMille = commandLine.reflectance->first;
    values.ReflectanceMaxPerMille = commandLine.reflectance->second;
  }
  // OffsetGiven tells a given offset of 0 from no offset at all, which the number alone could not
  // show.
  if (commandLine.offset) {
    values.OffsetGiven = true;
    values.Offset = *commandLine.offset;
  }
}

}  // namespace orbicast
