// The channel images, through their lookup tables, become the 24-bit picture;
// the picture goes to FreeImage for saving.
#include "conversion/PictureComposition.h"

#include "conversion/Channels.h"
#include "core/ParallelRows.h"
#include "image/JpegWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace orbicast {
namespace {

// An absent image gives depth 0, so it fails the 16-bit test just as an image of another depth
// does.
unsigned DepthOf(FIBITMAP* image) { return image ? FreeImage_GetBPP(image) : 0; }

using TDraw = TChannelDrawing::TDraw;

constexpr std::int32_t kRowsPerThreadAtLeast = 256;

// Draws one picture row, each draw writing only its own byte of the three. That is why channels
// can be drawn one at a time: the bytes of a channel that is not in draws keep what they held.
void DrawRow(TPicture& picture, std::int32_t y, const std::vector<TDraw>& draws) {
  std::uint8_t* row = picture.Row(y);
  for (const TDraw& draw : draws) {
    // Scan line 0 of a FreeImage bitmap is its bottom row. A channel is
    // never read beyond its own rows and columns.
    const std::int32_t scanLine = picture.Height - 1 - y;
    if (scanLine >= static_cast<std::int32_t>(FreeImage_GetHeight(draw.Image))) continue;
    const auto* samples = reinterpret_cast<const std::uint16_t*>(FreeImage_GetScanLine(draw.Image, scanLine));
    const auto width = std::min<std::int32_t>(picture.Width, static_cast<std::int32_t>(FreeImage_GetWidth(draw.Image)));
    const TLut16to8& lut = *draw.Lut;
    for (std::int32_t x = 0; x < width; ++x) row[x * 3 + draw.Byte] = lut[samples[x]];
  }
}

// Blacks out one byte of every pixel (blue 0, green 1, red 2).
void ClearChannelBytes(TPicture& picture, int byte) {
  kel::ForEachRowBand(picture.Height, kel::CoreCount(), kRowsPerThreadAtLeast,
                      [&](std::int32_t first, std::int32_t last) {
                        for (std::int32_t y = first; y < last; ++y) {
                          std::uint8_t* row = picture.Row(y);
                          for (std::int32_t x = 0; x < picture.Width; ++x) row[x * 3 + byte] = 0;
                        }
                      });
}

}  // namespace

int JpegSaveFlags(int quality) {
  switch (quality) {
    case 0:
      return JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_422;
    case 2:
      return JPEG_QUALITYNORMAL;
    default:
      return JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_420;
  }
}

// Takes no lock: a caller whose picture is shared must hold it exclusively, as
// TPictureDrawing::Draw does.
void DisplayBitmap(TPicture& picture, FIBITMAP* red, FIBITMAP* green, FIBITMAP* blue, int mode,
                   const TLut16to8& redLut, const TLut16to8& greenLut, const TLut16to8& blueLut,
                   bool overFirstPicture) {
  TChannelDrawing(picture, red, green, blue, mode, redLut, greenLut, blueLut, overFirstPicture).AllRows();
}

void TChannelDrawing::AllRows() const {
  // The first drawing of a full tile also makes the picture's 362 MB of
  // pages: on all cores, bands of rows each.
  kel::ForEachRowBand(Height(), kel::CoreCount(), kRowsPerThreadAtLeast,
                      [&](std::int32_t first, std::int32_t last) { Rows(first, last); });
}

TChannelDrawing::TChannelDrawing(TPicture& picture, FIBITMAP* red, FIBITMAP* green, FIBITMAP* blue, int mode,
                                 const TLut16to8& redLut, const TLut16to8& greenLut, const TLut16to8& blueLut,
                                 bool overFirstPicture)
    : FPicture(picture) {
  const auto redWidth = red ? static_cast<std::int32_t>(FreeImage_GetWidth(red)) : 0;
  const auto redHeight = red ? static_cast<std::int32_t>(FreeImage_GetHeight(red)) : 0;
  // Mode 0 starts from black in any case. Green or blue alone keep the first picture without a
  // size test, since they never resize it; red alone keeps it only when its size matches exactly.
  const bool keepFirstPicture =
      overFirstPicture && mode != 0 && (!Selects(mode, kRedChannel) || (redWidth == picture.Width && redHeight == picture.Height));
  // Only modes that include red set the picture's size. Green and blue drawn later are clipped to
  // it.
  if (Selects(mode, kRedChannel) && !keepFirstPicture) picture.Recreate(redWidth, redHeight);
  if (keepFirstPicture) {
    FIBITMAP* images[] = {red, green, blue};
    // A channel of no use gets no draw to overwrite the first picture's bytes, so they are cleared
    // here. 3 - channel turns the channel number into its byte: red 1 gives 2, green 2 gives 1,
    // blue 3 gives 0.
    for (int channel = kRedChannel; channel <= kBlueChannel; ++channel)
      if (Selects(mode, channel) && DepthOf(images[channel - 1]) != 16) ClearChannelBytes(picture, 3 - channel);
  }
  // The depth of the last selected channel decides whether anything is drawn.
  unsigned depth = 0;
  for (auto [channel, image] : {std::pair{kRedChannel, red}, {kGreenChannel, green}, {kBlueChannel, blue}})
    if (Selects(mode, channel)) depth = DepthOf(image);
  // With FDraws empty, Rows returns at once and the picture stays as it was recreated or cleared
  // above.
  if (depth != 16) return;

  if (Selects(mode, kBlueChannel) && blue) FDraws.push_back({blue, &blueLut, 0});
  if (Selects(mode, kGreenChannel) && green) FDraws.push_back({green, &greenLut, 1});
  if (Selects(mode, kRedChannel) && red) FDraws.push_back({red, &redLut, 2});
}

// Calls for separate row ranges write separate bytes, and FDraws does not change after
// construction, so threads need no lock between them.
void TChannelDrawing::Rows(std::int32_t first, std::int32_t last) const {
  if (FDraws.empty()) return;
  for (std::int32_t y = first; y < last; ++y) DrawRow(FPicture, y, FDraws);
}

kel::TDib BitmapToDib(const TPicture& picture) {
  kel::TDib dib(FreeImage_Allocate(picture.Width, picture.Height, 24, 0, 0, 0));
  if (!dib) return dib;
  // Rows are copied one by one because FreeImage pads scan lines to 4 bytes and the picture does
  // not: 5 pixels are 15 bytes here and 16 there. The index is reversed to put the top row last.
  for (std::int32_t i = 0; i < picture.Height; ++i)
    std::memcpy(FreeImage_GetScanLine(dib.get(), i), picture.Row(picture.Height - 1 - i), picture.RowBytes());
  return dib;
}

kel::TSaveResult SavePictureReplacing(const TPicture& picture, const std::string& fileName, int flags,
                                      const std::vector<std::string>& inputs, const kel::TWorkMeter& meter) {
  // A view of the picture's own bytes, not a copy: the picture must not be recreated or drawn into
  // until the save returns.
  const kel::TPictureRows rows{picture.Bytes.data(), picture.RowBytes(), picture.Width, picture.Height};
  return kel::SaveBesideThenRename(
      fileName, kel::TWriter([&](const std::string& temp) { return kel::WriteJpeg24(rows, temp, flags, meter); }),
      inputs, meter);
}

}  // namespace orbicast
