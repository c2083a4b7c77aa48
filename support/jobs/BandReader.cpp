#include "jobs/BandReader.h"

namespace kel {
namespace {

const TJp2Header kNoHeader{};

}  // namespace

bool TBandReader::OpenJpeg2000(const std::string& path) {
  FGdal.reset();
  FJp2 = std::make_unique<TJp2Reader>();
  return FJp2->Open(path);
}

bool TBandReader::OpenGeoTiff(const std::string& path) {
  FJp2.reset();
  FGdal = std::make_unique<TGdalBand>();
  return FGdal->Open(path);
}

const TJp2Header& TBandReader::Header() const {
  if (FJp2) return FJp2->Header();
  if (FGdal) return FGdal->Header();
  return kNoHeader;
}

bool TBandReader::Decode(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how) {
  if (FJp2) return FJp2->Decode(rect, sink, how);
  if (FGdal) return FGdal->Decode(rect, sink, how);
  FError = "no band open";
  return false;
}

const std::string& TBandReader::Error() const {
  if (FJp2) return FJp2->Error();
  if (FGdal) return FGdal->Error();
  return FError;
}

}  // namespace kel
