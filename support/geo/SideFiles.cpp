#include "geo/SideFiles.h"

#include "core/Paths.h"
#include "image/CheckedFile.h"
#include "image/SafeSave.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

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

bool SaveText(const std::string& target, const std::string& text, std::string& why) {
  const TSaveResult saved =
      SaveBesideThenRename(target, TWriter([&text](const std::string& temp) { return WriteText(temp, text); }));
  if (!saved) why = saved.Reason;
  return saved.Saved;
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

std::string AuxXmlText(const TGeoreference& georeference) {
  return "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"" + georeference.AxisMapping + "\">" +
         XmlEscaped(georeference.Wkt) + "</SRS>\n</PAMDataset>\n";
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
    if (std::remove(side.c_str()) == 0 || errno == ENOENT) continue;
    why = "cannot remove the older " + side + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteSideFiles(const std::string& picture, const TGeoreference& georeference, std::string& why) {
  const std::string world = WorldFileNameOf(picture);
  if (!SaveText(world, WorldFileText(georeference), why)) return false;
  if (SaveText(AuxXmlNameOf(picture), AuxXmlText(georeference), why)) return true;
  std::remove(world.c_str());  // half a map position would mislead
  return false;
}

TSaveResult SaveWithSideFiles(const std::string& picture, const std::optional<TGeoreference>& georeference,
                              const std::function<TSaveResult()>& save, std::string& problem) {
  problem.clear();
  const TSaveResult saved = save();
  if (!saved) {
    problem = saved.Reason;
    return saved;
  }
  std::string why;
  if (georeference && !WriteSideFiles(picture, *georeference, why)) {
    std::string ignored;  // the older ones would place the new picture where the older one lay
    RemoveSideFiles(picture, ignored);
    problem = picture + " saved without its map position: " + why;
  } else if (!georeference && !RemoveSideFiles(picture, why)) {
    problem = picture + " saved, but " + why;
  }
  return saved;
}

}  // namespace kel
