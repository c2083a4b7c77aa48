// A band file as both programs decode it: a JPEG 2000 band by our OpenJPEG
// reader, a Sentinel-2 GeoTIFF band (cloud-optimized as the archives serve
// them) through GDAL; either gives its header and decodes a rectangle, at
// full size or halved, straight into a sample sink.
#pragma once

#include "geo/GdalBand.h"
#include "image/Jp2Reader.h"

#include <memory>
#include <string>

namespace kel {

class TBandReader {
 public:
  // Opens a JPEG 2000 file with our reader, a GeoTIFF with GDAL's. False,
  // with Error() set, when the file cannot be opened as that. Opening and
  // decoding throw TCancelledError when a remote read failed for a cancel.
  bool OpenJpeg2000(const std::string& path);
  bool OpenGeoTiff(const std::string& path);

  const TJp2Header& Header() const;
  bool Decode(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how);
  bool Decode(const TJp2Rect& rect, const TSampleSink& sink, unsigned threads, const TWorkMeter& meter = {}) {
    return Decode(rect, sink, TJp2Decoding{threads, 0, meter});
  }
  const std::string& Error() const;

 private:
  std::unique_ptr<TJp2Reader> FJp2;
  std::unique_ptr<TGdalBand> FGdal;
  std::string FError;
};

}  // namespace kel
