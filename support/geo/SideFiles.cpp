#include "geo/SideFiles.h"

#include "core/Paths.h"
#include "image/CheckedFile.h"
#include "image/SafeSave.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

// The shortest text that reads back as the same double.
std::string Exact(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  return escaped;
}

TSaveResult WriteText(const std::string& path, const std::string& text) {
  TCheckedFile file(path);
  file.Write(text.data(), text.size());
  return file.Outcome(true, "");
}

TSaveResult SaveText(const std::string& target, const std::string& text) {
  return SaveBesideThenRename(target, TWriter([&text](const std::string& temp) { return WriteText(temp, text); }));
}

// "its map position", as a failure to write them tells.
std::string WhatSideFilesCarry(const TSideFiles& sides) {
  if (!sides.Georeference) return "its band scales";
  return sides.BandScales.empty() ? "its map position" : "its map position and band scales";
}

}  // namespace

std::string WorldFileText(const TGeoreference& georeference) {
  const auto& t = georeference.Transform;
  const double centreX = t[0] + t[1] / 2 + t[2] / 2;
  const double centreY = t[3] + t[4] / 2 + t[5] / 2;
  std::string text;
  for (const double value : {t[1], t[4], t[2], t[5], centreX, centreY}) text += Exact(value) + "\n";
  return text;
}

std::string AuxXmlText(const TSideFiles& sides) {
  std::string text = "<PAMDataset>\n";
  if (const auto& georeference = sides.Georeference)
    text += "  <SRS dataAxisToSRSAxisMapping=\"" + georeference->AxisMapping + "\">" + XmlEscaped(georeference->Wkt) +
            "</SRS>\n";
  return text + PamBandElements(sides.BandScales) + "</PAMDataset>\n";
}

std::string WorldFileNameOf(const std::string& picture) {
  const std::string name = FileNameOf(picture);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot + 2 > name.size()) return picture + ".wld";
  const std::string ending = name.substr(dot + 1);
  const std::string stem = picture.substr(0, picture.size() - ending.size());
  return stem + ending.front() + ending.back() + "w";
}

std::string AuxXmlNameOf(const std::string& picture) { return picture + ".aux.xml"; }

std::vector<std::string> PictureAndSideFileNames(const std::string& picture) {
  return {picture, WorldFileNameOf(picture), AuxXmlNameOf(picture)};
}

bool RemoveSideFiles(const std::string& picture, std::string& why) {
  for (const std::string& side : {WorldFileNameOf(picture), AuxXmlNameOf(picture)}) {
    // unlink, not remove: an empty folder of that name is the user's, not a side file.
    if (unlink(side.c_str()) == 0 || errno == ENOENT) continue;
    why = "cannot remove the older " + side + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

TSaveResult WriteSideFiles(const std::string& picture, const TSideFiles& sides) {
  const std::string world = WorldFileNameOf(picture);
  if (sides.Georeference) {
    const TSaveResult saved = SaveText(world, WorldFileText(*sides.Georeference));
    if (!saved) return saved;
  } else if (unlink(world.c_str()) != 0 && errno != ENOENT) {
    // An older world file would place the new picture where the older one lay.
    return TSaveResult::SystemFailure(errno, "cannot remove the older " + world);
  }
  const TSaveResult savedAux = SaveText(AuxXmlNameOf(picture), AuxXmlText(sides));
  if (!savedAux) unlink(world.c_str());  // half a map position would mislead
  return savedAux;
}

std::optional<std::string> SideFileNameRefusal(const std::string& picture) {
  for (const std::string& side : {WorldFileNameOf(picture), AuxXmlNameOf(picture)}) {
    struct stat info {};
    if (lstat(side.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      return "a folder has the name of its side file " + side + "; it is left as it is and nothing is written";
  }
  return std::nullopt;
}

TSaveResult SaveWithSideFiles(const std::string& picture, const TSideFiles& sides,
                              const std::function<TSaveResult()>& save, std::string& problem) {
  problem.clear();
  if (const auto refusal = SideFileNameRefusal(picture)) {
    problem = picture + ": " + *refusal;
    return TSaveResult::Failure(problem);
  }
  const TSaveResult saved = save();
  if (!saved) {
    problem = saved.Reason;
    return saved;
  }
  std::string why;
  if (!sides.Empty()) {
    const TSaveResult written = WriteSideFiles(picture, sides);
    if (written) return saved;
    RemoveSideFiles(picture, why);  // the older ones would place the new picture where the older one lay
    // A name too long for its side files can never carry them: the picture
    // stands alone, with a warning. Any other failure leaves no complete
    // output: the input fails, and a later run with --skip-existing makes it again.
    const std::string without = WhatSideFilesCarry(sides);
    if (written.Error == std::errc::filename_too_long) {
      problem = picture + " saved without " + without + ": " + written.Reason;
      return saved;
    }
    problem = picture + " written without " + without + ": " + written.Reason;
    return {false, written.Error, problem};
  }
  if (!RemoveSideFiles(picture, why)) problem = picture + " saved, but " + why;
  return saved;
}

}  // namespace kel
