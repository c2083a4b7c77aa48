// Reading a cloud mask file into a TCloudMask: a scene classification (one
// component of 8-bit classes, a palette's indices when it has one) or a
// classification mask (its first component opaque clouds, its second cirrus,
// its third snow; any value but 0 sets a flag). The kind comes from the
// file's name (bands/CloudMaskNames.h). The whole mask is decoded, on all
// cores; a plain file or a member of a product's zip alike. A scene
// classification as a GeoTIFF (beside GeoTIFF bands) is read through GDAL.
#pragma once

#include "bands/CloudMaskNames.h"
#include "geo/GdalBand.h"
#include "image/Jp2WholeImage.h"
#include "masks/CloudMask.h"

#include <memory>
#include <optional>
#include <string>

namespace kel {

// Why the name of a mask is there but no file to read, told from the file
// system alone (nothing is opened, so a named pipe cannot block): "a link
// loop", "a link to nothing", "a named pipe", "a folder" and so on; none for
// a regular file (links followed) and for a name not there at all or inside
// a zip.
std::optional<std::string> MaskFileProblem(const std::string& path);

class TCloudMaskReader {
 public:
  // Reads the header. False, with Error() set, for a file that is no mask of
  // the kind its name says: no regular file (MaskFileProblem), not a
  // readable JPEG 2000 file, a scene
  // classification of other than one unsigned component of up to 8 bits, a
  // classification mask of fewer than two unsigned components of up to 16
  // bits.
  bool Open(const std::string& path);
  std::uint32_t Width() const { return FTiff ? FTiff->Header().Width : FImage.Layout().Width; }
  std::uint32_t Height() const { return FTiff ? FTiff->Header().Height : FImage.Layout().Height; }
  TCloudMaskKind Kind() const { return FKind; }

  // Decodes the whole mask on `threads` threads; none, with Error() set,
  // for a damaged file.
  std::optional<TCloudMask> Read(unsigned threads);

  const std::string& Error() const { return FError; }

 private:
  bool Fail(const std::string& message);
  bool OpenTiff();
  std::optional<TCloudMask> ReadTiff();

  std::string FPath;
  TCloudMaskKind FKind = TCloudMaskKind::None;
  TJp2WholeImage FImage;
  std::unique_ptr<TGdalBand> FTiff;
  std::string FError;
};

}  // namespace kel
