// The files that give a JPEG or PNG its map position, as GDAL and GIS
// programs read them: a world file (NAME.jgw beside NAME.jpg, NAME.pgw beside
// NAME.png) with the transform, and GDAL's auxiliary file (NAME.jpg.aux.xml)
// with the projection and how the bands' values read (GdalScales.h). They
// are written with the project's safe saver, each complete or not at all.
#pragma once

#include "geo/GdalScales.h"
#include "geo/Georeference.h"
#include "image/SafeSave.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kel {

// What a picture's side files say: the world file is written with a map
// position, the auxiliary file with a map position or band scales.
struct TSideFiles {
  std::optional<TGeoreference> Georeference;
  TGdalBandScales BandScales;
  bool Empty() const { return !Georeference && BandScales.empty(); }
};

// The world file's six lines: the pixel size and rotation terms, then the
// centre of the top-left pixel, in full double precision.
std::string WorldFileText(const TGeoreference& georeference);

// The projection and the band scales as GDAL keeps them in an auxiliary file.
std::string AuxXmlText(const TSideFiles& sides);
inline std::string AuxXmlText(const TGeoreference& georeference) { return AuxXmlText(TSideFiles{georeference, {}}); }

// NAME.jgw for NAME.jpg: the ending's first and last letters and "w".
std::string WorldFileNameOf(const std::string& picture);
std::string AuxXmlNameOf(const std::string& picture);
// The picture's name and those of its side files, written or not.
std::vector<std::string> PictureAndSideFileNames(const std::string& picture);

// Removes the side files of `picture` that exist. False, with the reason in
// `why`, when one is there and stays.
bool RemoveSideFiles(const std::string& picture, std::string& why);

// Writes the side files of `picture` that `sides` asks for, and removes an
// older world file that it does not; a failure, with the system's error,
// when one could not be written (none is then there).
TSaveResult WriteSideFiles(const std::string& picture, const TSideFiles& sides);
inline TSaveResult WriteSideFiles(const std::string& picture, const TGeoreference& georeference) {
  return WriteSideFiles(picture, TSideFiles{georeference, {}});
}

// Why nothing may be saved as `picture`: a folder has the name of one of its
// side files (a save would fail on it after the picture, or remove it). None
// when it may.
std::optional<std::string> SideFileNameRefusal(const std::string& picture);

// Saves `picture` with its side files, in the order that keeps an older set
// whole when anything fails: `save` writes the picture beside its name and
// renames it into place; only then do the older side files give way, to the
// new ones (each replaced whole) or, when `sides` says nothing, to none. A
// failed save leaves the older picture and its side files as they were.
// Nothing is written when a folder has a side file's name. Side files that
// cannot be written fail the save, the new picture left in place without
// any (its error the side file's, so a full disk stays a full disk); only a
// picture whose name leaves no room for them is saved without, with a warning.
// `problem` tells why it failed, or, when saved, why an older side file stays.
TSaveResult SaveWithSideFiles(const std::string& picture, const TSideFiles& sides,
                              const std::function<TSaveResult()>& save, std::string& problem);
inline TSaveResult SaveWithSideFiles(const std::string& picture, const std::optional<TGeoreference>& georeference,
                                     const std::function<TSaveResult()>& save, std::string& problem) {
  return SaveWithSideFiles(picture, TSideFiles{georeference, {}}, save, problem);
}

}  // namespace kel
