// Which files hold a band set's cloud mask, told from paths: a Level-2A
// set's scene classification (SCL, "T33XWJ_20220413T150759_SCL_20m.jp2",
// also at 60 m) and a granule's classification mask ("MSK_CLASSI_B00.jp2" in
// its QI_DATA folder: Level-1C products of processing baseline 04.00 and
// later, and Level-2A ones); the same as GeoTIFFs where the archives serve
// ESA's layout so ("..._SCL_20m.tif"), and "SCL.tif" beside the bands of an
// Earth Search item folder. Plain C++, like the band-set rule beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kel {

enum class TCloudMaskKind { None, SceneClassification, ClassificationMask };

extern const char* const kClassificationMaskName;  // "MSK_CLASSI_B00.jp2"

// The kind of mask that a file's name says it holds.
TCloudMaskKind CloudMaskKindOf(const std::string& path);

// Whether `candidate` is the scene classification of `band`'s Level-2A set:
// the same tile and time stem, at the band's resolution or a coarser one
// (a mask finer than the bands cannot be matched to them).
bool IsSceneClassificationOf(const std::string& candidate, const std::string& band);

// The granule folder of a band file inside a product's layout: the folder
// that holds its IMG_DATA folder (the band in IMG_DATA or in IMG_DATA/R10m,
// say), ending in "/" (empty when that is the current folder); none when the
// band lies in no IMG_DATA folder.
std::optional<std::string> GranuleFolderOf(const std::string& band);

// Masks ordered as they are preferred: scene classifications, finest first,
// then classification masks; the order of equals kept.
std::vector<std::string> FinestFirst(std::vector<std::string> masks);

// The masks that lie beside a set of loose band files, best first (see
// FinestFirst): the set's scene classification in the red band's folder,
// at 20 m in a sibling "R20m" folder or at 60 m in a sibling "R60m" folder;
// then the granule's QI_DATA/MSK_CLASSI_B00.jp2. `exists` tells whether a
// path names a readable file (plain or zip member).
std::vector<std::string> CloudMasksBeside(const std::string& red, bool (*exists)(const std::string&));

}  // namespace kel
