#include "jobs/BandReader.h"

#include "core/WorkMeter.h"
#include "sources/RemoteCancel.h"

namespace kel {
namespace {

const TJp2Header kNoHeader{};

// A remote read given up for the run's cancel fails like a broken file;
// it is the cancel, and ends the run as any cancel does.
bool UnlessCancelled(bool succeeded) {
  if (!succeeded && RemoteReadCancelled()) throw TCancelledError();
  return succeeded;
}

}  // namespace

bool TBandReader::OpenJpeg2000(const std::string& path) {
  FGdal.reset();
  FJp2 = std::make_unique<TJp2Reader>();
  return UnlessCancelled(FJp2->Open(path));
}

bool TBandReader::OpenGeoTiff(const std::string& path) {
  FJp2.reset();
  FGdal = std::make_unique<TGdalBand>();
  return UnlessCancelled(FGdal->Open(path));
}

const TJp2Header& TBandReader::Header() const {
  if (FJp2) return FJp2->Header();
  if (FGdal) return FGdal->Header();
  return kNoHeader;
}

bool TBandReader::Decode(const TJp2Rect& rect, const TSampleSink& sink, const TJp2Decoding& how) {
  if (FJp2) return UnlessCancelled(FJp2->Decode(rect, sink, how));
  if (FGdal) return UnlessCancelled(FGdal->Decode(rect, sink, how));
  FError = "no band open";
  return false;
}

const std::string& TBandReader::Error() const {
  if (FJp2) return FJp2->Error();
  if (FGdal) return FGdal->Error();
  return FError;
}

}  // namespace kel
