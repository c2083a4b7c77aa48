// What both programs do with one band file: a grey 16-bit JPEG 2000 band is
// decoded by our reader, straight into the samples where the caller wants
// them, after a check that the memory it takes can be had; any other file is
// loaded by FreeImage and its samples taken out of what it loaded.
#pragma once

#include "core/WorkMeter.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"
#include "jobs/BandReader.h"

#include <FreeImage.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kel {

// Opens `path` in `reader` when it is a grey 16-bit band that we decode: a
// JPEG 2000 file (by `format`), or a TIFF named as a Sentinel-2 band
// (bands/BandSets.h), read through GDAL; false when FreeImage is to load it
// instead.
bool OpensAsGreyBand(TBandReader& reader, const std::string& path, FREE_IMAGE_FORMAT format);

// How a band named by a STAC item is read, by its name: FIF_JP2 for ".jp2",
// FIF_TIFF for ".tif" and ".tiff", FIF_UNKNOWN for anything else.
FREE_IMAGE_FORMAT BandFormatOf(const std::string& path);

// What kind of file an input is: a file on disk by its first bytes; a URL by
// its name (BandFormatOf), else by its first bytes, read through the remote
// layer, since FreeImage opens local files only.
FREE_IMAGE_FORMAT InputFormatOf(const std::string& path);

// Why `rect` of the reader's band may not be decoded while `bytesPerPixel`
// bytes a pixel of it are held (OpenJPEG's 32-bit samples and the caller's
// buffers): "refused: " and the limit's reason; none when it may.
std::optional<std::string> BandDecodeRefusal(const TBandReader& reader, const TJp2Rect& rect,
                                             std::uint64_t bytesPerPixel);

// Decodes `rect` into `sink` on all cores; none when it worked, else why not
// (the reader's error, on one line). Throws TCancelledError when `meter` is
// cancelled.
std::optional<std::string> DecodeBand(TBandReader& reader, const TJp2Rect& rect, const TSampleSink& sink,
                                      const TWorkMeter& meter);
// The same, telling `tiles.TileReady` and `tiles.TileDone` each tile (their
// other fields are not used).
std::optional<std::string> DecodeBand(TBandReader& reader, const TJp2Rect& rect, const TSampleSink& sink,
                                      const TWorkMeter& meter, const TJp2Decoding& tiles);

// The samples of one channel (1 red, 2 green, 3 blue) of an image FreeImage
// loaded: a 16-bit grey image is its own channel (its 16-bit RGB form would
// repeat the sample three times); anything else goes through 16-bit RGB.
struct TGreyChannel {
  TDib Image;  // FIT_UINT16; none when a step failed
  enum TStep { Converted, NotConverted, NotExtracted } Step = Converted;
};
TGreyChannel GreyChannelOf(TDib loaded, int channel);

}  // namespace kel
