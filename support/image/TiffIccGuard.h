// A guard against a fault of FreeImage 3.18 over libtiff 4.5: loading a TIFF
// whose first directory holds both an EXIF directory and an ICC profile reads
// the profile after reading the EXIF directory has freed it (a use after free,
// found by the band reader's fuzzer on a valid 64-bit RGBA sample). Such a
// file is loaded from a copy in memory in which the profile's tag is renamed
// to an unknown one, so FreeImage never looks the profile up; the conversions
// make no use of it.
#pragma once

#include "image/ImageFile.h"

#include <cstdint>
#include <string>

namespace kel {

constexpr std::uint16_t kTiffTagExifDirectory = 34665;
constexpr std::uint16_t kTiffTagIccProfile = 34675;
// No TIFF tag has this number; it sorts right after the profile's.
constexpr std::uint16_t kTiffTagRenamedIccProfile = 34676;

// Renames every `tag` of the first directory of the TIFF (classic or BigTIFF,
// either byte order) held in `tiff`. False when the data is no TIFF, the
// directory lies outside it, or no entry has that tag.
bool RenameFirstDirectoryTag(std::string& tiff, std::uint16_t tag, std::uint16_t newTag);

// The TIFF file at `path` loaded by FreeImage without its ICC profile. No
// image, with `why` set, when the file cannot be read or adjusted, or
// FreeImage fails.
TDib LoadTiffWithoutIccProfile(const std::string& path, std::string& why);

}  // namespace kel
