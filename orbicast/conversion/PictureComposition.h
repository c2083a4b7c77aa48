// The 24-bit picture drawn from the channel images through their lookup
// tables, and the picture as FreeImage saves it.
#pragma once

#include "conversion/ChannelStretch.h"
#include "conversion/Picture.h"
#include "core/WorkMeter.h"
#include "image/ImageFile.h"

#include <FreeImage.h>

#include <string>
#include <vector>

namespace orbicast {

// The JPEG save flags for a quality index; anything else saves as "Good".
int JpegSaveFlags(int quality);

// The picture upright in FreeImage's bottom-to-top layout, 24 bits per pixel.
kel::TDib BitmapToDib(const TPicture& picture);

// Saves the picture as a JPEG with FreeImage's JPEG save `flags`, byte for
// byte as FreeImage saves BitmapToDib's copy, without making the copy:
// beside `fileName`, then renamed into place (kel::SaveBesideThenRename).
// The write tells `meter` how far it is and stops when it is cancelled.
kel::TSaveResult SavePictureReplacing(const TPicture& picture, const std::string& fileName, int flags,
                                      const std::vector<std::string>& inputs, const kel::TWorkMeter& meter = {});

// Draws the selected channels (mode 0 all, 1 red, 2 green, 3 blue) through
// their tables into the picture; mode 0 and 1 first recreate it, black, at the
// red channel's size. Scan line 0 of a channel image is its bottom row.
// `overFirstPicture`: the picture holds a first picture of this size, whose
// other channels stay; a red channel of the same size draws over it, and a
// selected channel that failed to load leaves its bytes black, not the
// first picture's.
void DisplayBitmap(TPicture& picture, FIBITMAP* red, FIBITMAP* green, FIBITMAP* blue, int mode,
                   const TLut16to8& redLut, const TLut16to8& greenLut, const TLut16to8& blueLut,
                   bool overFirstPicture = false);

// DisplayBitmap in two steps: made, it has recreated or cleared the picture
// as DisplayBitmap does; Rows then draws the picture's rows [first, last),
// in any order, from any thread. The images and tables must outlive it.
class TChannelDrawing {
 public:
  TChannelDrawing(TPicture& picture, FIBITMAP* red, FIBITMAP* green, FIBITMAP* blue, int mode,
                  const TLut16to8& redLut, const TLut16to8& greenLut, const TLut16to8& blueLut,
                  bool overFirstPicture = false);
  void Rows(std::int32_t first, std::int32_t last) const;
  // Every row, on all cores.
  void AllRows() const;
  std::int32_t Height() const { return FPicture.Height; }

  struct TDraw {
    FIBITMAP* Image;
    const TLut16to8* Lut;
    int Byte;  // blue 0, green 1, red 2
  };

 private:
  TPicture& FPicture;
  std::vector<TDraw> FDraws;  // none when nothing is drawn
};

}  // namespace orbicast
