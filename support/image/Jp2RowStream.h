// Three grey 16-bit JPEG 2000 bands of one size and tile grid decoded in
// step, tile row by tile row across the three, into 48-bit rows that a
// writer takes as they complete (TRgb16Rows): rows complete from the top,
// the file is written while the bands decode, and only a few tile rows are
// held at a time. Each decoding thread keeps one OpenJPEG decoder a band
// open and walks its tiles in order, so no decoder reads the codestream from
// its start again.
#pragma once

#include "archive/InputBytes.h"
#include "core/WorkMeter.h"
#include "image/Jp2Reader.h"
#include "image/Rgb16Rows.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel {

// Whether the stream can decode these bands (their readers opened): each
// GreySixteen, all of one size and one tile grid.
bool StreamableBands(const std::array<const TJp2Header*, 3>& headers);

class TJp2RowStream {
 public:
  // Starts decoding the bands at `paths` (red, green, blue: samples 0, 1, 2
  // of a pixel), whose common header is `header`, on `threads` threads,
  // telling `meter` the share of tiles decoded (from several threads, not
  // always in order) and stopping between tiles once it is cancelled.
  TJp2RowStream(const std::array<std::string, 3>& paths, const TJp2Header& header, unsigned threads,
                const TWorkMeter& meter);
  // Stops the decoding threads and waits for them.
  ~TJp2RowStream();
  TJp2RowStream(const TJp2RowStream&) = delete;
  TJp2RowStream& operator=(const TJp2RowStream&) = delete;

  // The rows for a writer; valid while the stream lives.
  TRgb16Rows Rows();

  // The band (0, 1, 2) whose decoding failed first, -1 when none did, and
  // why: the file's path and the reason, as TJp2Reader's Error() says it.
  int FailedBand() const;
  std::string Failure() const;
  // Whether every tile has been decoded, and when the last one was.
  bool Decoded() const;
  std::chrono::steady_clock::time_point DecodedAt() const;

 private:
  struct TTileRow;
  class TWorker;

  bool Await(unsigned last);
  const std::uint16_t* Row(unsigned y);
  void Release(unsigned first);
  void Work();
  bool TakeItem(std::uint32_t& item);
  std::uint32_t ItemDone(std::uint32_t item);
  void Fail(int band, const std::string& why);
  std::uint16_t* BufferOf(std::uint32_t tileRow);
  std::uint32_t TileRowOf(unsigned y) const;
  unsigned TopOf(std::uint32_t tileRow) const;
  unsigned BottomOf(std::uint32_t tileRow) const;

  std::array<std::string, 3> FPaths;
  // Held while decoding: a deflated zip member is then inflated once for
  // all the decoders of its band.
  std::array<std::unique_ptr<TInputBytes>, 3> FInputs;
  TJp2Header FHeader;
  TWorkMeter FMeter;
  std::size_t FRowSamples = 0;

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::uint32_t FNextItem = 0, FItems = 0, FItemsDone = 0;
  std::vector<std::uint32_t> FTilesDone;  // of each tile row, all bands
  std::vector<std::unique_ptr<std::uint16_t[]>> FBuffers;  // of each tile row while held
  std::vector<std::unique_ptr<std::uint16_t[]>> FSpare;    // released, to be used again
  unsigned FCompleteRows = 0;  // rows [0, FCompleteRows) hold all three bands
  unsigned FReleasedRows = 0;  // rows [0, FReleasedRows) are written
  unsigned FAwaitedRows = 0;   // the writer waits for rows up to here
  bool FStop = false;
  int FFailedBand = -1;
  std::string FFailure;
  std::chrono::steady_clock::time_point FDecodedAt;
  std::vector<std::thread> FThreads;
};

}  // namespace kel
