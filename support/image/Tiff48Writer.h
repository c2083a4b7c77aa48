// The 48-bit deflate TIFF writer that compresses on all cores.
#pragma once

#include "core/WorkMeter.h"
#include "image/Rgb16Rows.h"
#include "image/SaveResult.h"

#include <FreeImage.h>

#include <functional>
#include <string>

typedef struct tiff TIFF;

namespace kel {

// A FIT_RGB16 bitmap as a 16-bit RGB TIFF with deflate compression at the
// default level, one row a strip, as FreeImage lays it out: strips are
// compressed side by side and written in order. Fails, with the reason,
// when anything cannot be written, or when `meter` is cancelled (seen between
// strips). `moreTags` sets tags of the caller's (a map position) before the
// first strip; its false fails the write.
using TMoreTiffTags = std::function<bool(TIFF*)>;
TSaveResult WriteTiff48(FIBITMAP* image, const std::string& path, unsigned threads, const TMoreTiffTags& moreTags = {},
                        const TWorkMeter& meter = {});
// The same for rows that may arrive while the file is written: each run of
// strips is compressed once its rows are there.
TSaveResult WriteTiff48(const TRgb16Rows& image, const std::string& path, unsigned threads,
                        const TMoreTiffTags& moreTags = {}, const TWorkMeter& meter = {});

}  // namespace kel
