/*
 * Spreads the decoding of three equal-sized bands over a set of threads and lets a writer take the
 * interleaved rows from the top. The constructor numbers every tile of every band as an item; each
 * thread loops in Work: TakeItem claims the next number, TWorker decodes it, the samples go into
 * the buffer of its tile row, and ItemDone counts it. The writer calls Await, then Row, then
 * Release, and each release frees buffers and lets further tile rows start. All counters and
 * buffer pointers are guarded by FLock, and FChanged wakes both sides.
 */
#include "image/Jp2RowStream.h"

#include "image/OpenJpegHeader.h"

#include <openjpeg.h>

#include <algorithm>

namespace kel {
namespace {

// Tile rows decoded ahead of the writer: the one it writes, the next ones
// the decoders fill meanwhile. More would only hold memory.
constexpr std::uint32_t kTileRowsAhead = 3;

// One header stands for all three bands in the stream, so every field that places a tile has to
// agree; a difference would put samples of one band at the wrong pixels.
bool SameGrid(const TJp2Header& a, const TJp2Header& b) {
  return a.Width == b.Width && a.Height == b.Height && a.TilesAcross == b.TilesAcross &&
         a.TilesDown == b.TilesDown && a.TileWidth == b.TileWidth && a.TileHeight == b.TileHeight &&
         a.TileOriginX == b.TileOriginX && a.TileOriginY == b.TileOriginY;
}

}  // namespace

// The zero tests matter because TilesAcross and TileHeight are divisors later on. The first header
// is compared with itself too, which simply passes.
bool StreamableBands(const std::array<const TJp2Header*, 3>& headers) {
  for (const TJp2Header* header : headers)
    if (!header->GreySixteen || header->TilesAcross == 0 || header->TilesDown == 0 || header->TileHeight == 0 ||
        !SameGrid(*header, *headers[0]))
      return false;
  return true;
}

// A decoding thread's decoder on each band, opened when first needed and
// kept, so that each walks its band's tiles from where it stopped.
class TJp2RowStream::TWorker {
 public:
  explicit TWorker(const std::array<std::string, 3>& paths) : FPaths(paths) {}

  // Decodes tile `index` of `band`; false, with `why`, when it cannot.
  const opj_image_comp_t* Decode(int band, std::uint32_t index, std::string& why) {
    // The returned component belongs to this band's file, so the caller copies its samples out
    // before it asks for another tile of the band.
    TOpenJpegFile& file = FFiles[band];
    if (!file.Codec() && !Open(band, why)) return nullptr;
    if (opj_get_decoded_tile(file.Codec(), file.Stream(), file.Image(), index) == OPJ_FALSE ||
        file.Image()->numcomps != 1 || !file.Image()->comps[0].data) {
      why = Why(file, "damaged tile");
      return nullptr;
    }
    return &file.Image()->comps[0];
  }

 private:
  bool Open(int band, std::string& why) {
    static const char* const kFailures[] = {"", "cannot create a JPEG 2000 decoder", "cannot set up the decoder",
                                            "cannot open the file", "not a readable JPEG 2000 file"};
    // One thread per decoder: the parallelism comes from the stream's own threads. The step
    // reached indexes kFailures, so the order of the texts has to follow the values of TStep.
    const TOpenJpegFile::TStep reached = FFiles[band].Open(FPaths[band], OPJ_CODEC_JP2, 1);
    if (reached == TOpenJpegFile::Read) return true;
    why = Why(FFiles[band], kFailures[reached]);
    return false;
  }

  // Why the input could not be read, else OpenJPEG's last error, else `otherwise`.
  static std::string Why(TOpenJpegFile& file, const std::string& otherwise) {
    if (!file.InputError().empty()) return file.InputError();
    return file.Message().empty() ? otherwise : file.Message();
  }

  // Refers to the stream's own array, which outlives the worker because the stream's destructor
  // joins the threads first.
  const std::array<std::string, 3>& FPaths;
  std::array<TOpenJpegFile, 3> FFiles;
};

TJp2RowStream::TJp2RowStream(const std::array<std::string, 3>& paths, const TJp2Header& header, unsigned threads,
                             const TWorkMeter& meter)
    : FPaths(paths), FHeader(header), FMeter(meter), FRowSamples(std::size_t{header.Width} * 3) {
  for (int band = 0; band < 3; ++band) {
    std::string why;
    // A failure is not reported here; only a worker that cannot open or decode a band fails the
    // stream.
    FInputs[band] = TInputBytes::Open(paths[band], why);
  }
  FItems = 3 * FHeader.TilesAcross * FHeader.TilesDown;
  FTilesDone.assign(FHeader.TilesDown, 0);
  FBuffers.resize(FHeader.TilesDown);
  const unsigned count = std::max(1u, std::min(threads, FItems));
  // The threads start last, since Work reads the counts, the header and the buffer lists set up
  // above.
  for (unsigned i = 0; i < count; ++i) FThreads.emplace_back([this] { Work(); });
}

// The notification wakes threads that wait in TakeItem; one in the middle of a tile finishes it
// first. They must be joined before the members they use go away.
TJp2RowStream::~TJp2RowStream() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStop = true;
    FChanged.notify_all();
  }
  for (auto& thread : FThreads) thread.join();
}

TRgb16Rows TJp2RowStream::Rows() {
  TRgb16Rows rows;
  rows.Width = FHeader.Width;
  rows.Height = FHeader.Height;
  rows.Await = [this](unsigned last) { return Await(last); };
  rows.Row = [this](unsigned y) { return Row(y); };
  rows.Release = [this](unsigned first) { Release(first); };
  return rows;
}

int TJp2RowStream::FailedBand() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FFailedBand;
}

std::string TJp2RowStream::Failure() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FFailure;
}

bool TJp2RowStream::Decoded() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FItemsDone == FItems;
}

// Means something only once Decoded() is true.
std::chrono::steady_clock::time_point TJp2RowStream::DecodedAt() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FDecodedAt;
}

// With the tile origin at 0 and tiles 1024 high, row 2047 gives 1 and row 2048 gives 2.
std::uint32_t TJp2RowStream::TileRowOf(unsigned y) const { return (y - FHeader.TileOriginY) / FHeader.TileHeight; }

unsigned TJp2RowStream::TopOf(std::uint32_t tileRow) const {
  return std::max<std::uint64_t>(0, FHeader.TileOriginY + std::uint64_t{tileRow} * FHeader.TileHeight);
}

// The last tile row is cut at the image's edge: for height 10980 and tiles 1024 high, tile row 10
// would end at 11264 and ends at 10980.
unsigned TJp2RowStream::BottomOf(std::uint32_t tileRow) const {
  return static_cast<unsigned>(
      std::min<std::uint64_t>(FHeader.Height, FHeader.TileOriginY + std::uint64_t{tileRow + 1} * FHeader.TileHeight));
}

// A cancel is polled: nothing else wakes a writer waiting for rows when the
// decoders have stopped at it.
bool TJp2RowStream::Await(unsigned last) {
  std::unique_lock<std::mutex> guard(FLock);
  // Tells TakeItem how far the writer needs to see. Without it a writer asking for more rows than
  // the tile rows allowed ahead would wait for ever: with tiles 100 high and nothing released,
  // only rows 0 to 299 would be started for a request of 500.
  if (last > FAwaitedRows) {
    FAwaitedRows = last;
    FChanged.notify_all();
  }
  while (FCompleteRows < last && FFailedBand < 0 && !FStop) {
    if (FMeter.Cancelled()) return false;
    FChanged.wait_for(guard, std::chrono::milliseconds(50));
  }
  // Judged by the rows alone, so rows completed before a band failed are still handed out.
  return FCompleteRows >= last;
}

const std::uint16_t* TJp2RowStream::Row(unsigned y) {
  // Row y must have been awaited successfully and not yet released: its buffer is then in place,
  // and the pointer stays good until Release passes the end of its tile row.
  const std::uint32_t tileRow = TileRowOf(y);
  std::lock_guard<std::mutex> guard(FLock);
  return FBuffers[tileRow].get() + std::size_t{y - TopOf(tileRow)} * FRowSamples;
}

// Tile rows wholly above `first` go back to the spares.
void TJp2RowStream::Release(unsigned first) {
  std::lock_guard<std::mutex> guard(FLock);
  if (first <= FReleasedRows) return;
  FReleasedRows = first;
  // A tile row only partly above `first` keeps its buffer. Those given back earlier are null by
  // now and are skipped.
  for (std::uint32_t tileRow = 0; tileRow < FHeader.TilesDown && BottomOf(tileRow) <= first; ++tileRow)
    if (FBuffers[tileRow]) FSpare.push_back(std::move(FBuffers[tileRow]));
  FChanged.notify_all();
}

// Items run tile row by tile row, within it band by band, tile by tile:
// rows complete from the top. An item waits while its tile row lies too far
// below the rows written, unless the writer already waits for it.
bool TJp2RowStream::TakeItem(std::uint32_t& item) {
  std::unique_lock<std::mutex> guard(FLock);
  const std::uint32_t perTileRow = 3 * FHeader.TilesAcross;
  for (;;) {
    if (FStop || FFailedBand >= 0 || FNextItem >= FItems) return false;
    const std::uint32_t tileRow = FNextItem / perTileRow;
    // With tiles 1024 high and 2048 rows released, the writer is at tile row 2, so tile rows 2, 3
    // and 4 may start.
    const bool near = FReleasedRows >= FHeader.Height || tileRow < TileRowOf(FReleasedRows) + kTileRowsAhead ||
                      TopOf(tileRow) < FAwaitedRows;
    if (near) break;
    FChanged.wait(guard);
  }
  // Numbers are handed out in rising order, so within a band each thread sees only rising tile
  // indices, which lets its decoder move forward.
  item = FNextItem++;
  const std::uint32_t tileRow = item / perTileRow;
  // The first item of a tile row attaches the buffer, and the other items find it there.
  if (!FBuffers[tileRow]) {
    if (!FSpare.empty()) {
      FBuffers[tileRow] = std::move(FSpare.back());
      FSpare.pop_back();
    } else {
      // Full tile height even for a shorter last tile row, so that any spare fits any tile row.
      // The contents are not cleared: each sample is overwritten before its row counts as
      // complete.
      FBuffers[tileRow].reset(new std::uint16_t[std::size_t{FHeader.TileHeight} * FRowSamples]);
    }
  }
  return true;
}

std::uint32_t TJp2RowStream::ItemDone(std::uint32_t item) {
  std::lock_guard<std::mutex> guard(FLock);
  const std::uint32_t perTileRow = 3 * FHeader.TilesAcross;
  ++FTilesDone[item / perTileRow];
  ++FItemsDone;
  // Completion moves only over consecutive finished tile rows: if tile row 5 finishes before 4, it
  // is counted when 4 is done. The height is tested first because after the last tile row the
  // index lies past the end of FTilesDone.
  std::uint32_t tileRow = TileRowOf(FCompleteRows);
  while (FCompleteRows < FHeader.Height && FTilesDone[tileRow] == perTileRow) FCompleteRows = BottomOf(tileRow++);
  if (FItemsDone == FItems) FDecodedAt = std::chrono::steady_clock::now();
  FChanged.notify_all();
  return FItemsDone;
}

void TJp2RowStream::Fail(int band, const std::string& why) {
  std::lock_guard<std::mutex> guard(FLock);
  // Only the first failure is kept. The notification ends the writer's wait and sends waiting
  // threads home.
  if (FFailedBand < 0) {
    FFailedBand = band;
    FFailure = FPaths[band] + ": " + why;
  }
  FChanged.notify_all();
}

// Only the pointer needs the lock. Samples are written outside it, since no two items share a
// sample, and the buffer cannot be released before its last item is done.
std::uint16_t* TJp2RowStream::BufferOf(std::uint32_t tileRow) {
  std::lock_guard<std::mutex> guard(FLock);
  return FBuffers[tileRow].get();
}

void TJp2RowStream::Work() {
  TWorker worker(FPaths);
  const std::uint32_t across = FHeader.TilesAcross, perTileRow = 3 * across;
  std::uint32_t item = 0;
  while (!FMeter.Cancelled() && TakeItem(item)) {
    // With 11 tiles across, a tile row has 33 items: item 50 is tile row 1, column 6, band 17 / 11
    // = 1, and so tile 17 of the green band.
    const std::uint32_t tileRow = item / perTileRow, column = item % across;
    const int band = static_cast<int>(item % perTileRow / across);
    std::string why;
    const opj_image_comp_t* tile = worker.Decode(band, tileRow * across + column, why);
    const unsigned top = TopOf(tileRow), bottom = BottomOf(tileRow);
    const auto left = static_cast<unsigned>(
        std::max<std::uint64_t>(0, FHeader.TileOriginX + std::uint64_t{column} * FHeader.TileWidth));
    const auto right = static_cast<unsigned>(std::min<std::uint64_t>(
        FHeader.Width, FHeader.TileOriginX + std::uint64_t{column + 1} * FHeader.TileWidth));
    // The tile must fill its place in the grid, or samples would be missing.
    if (tile && (tile->x0 != left || tile->y0 != top || tile->w != right - left || tile->h != bottom - top)) {
      tile = nullptr;
      why = "damaged tile";
    }
    if (!tile) {
      Fail(band, why);
      return;
    }
    std::uint16_t* buffer = BufferOf(tileRow);
    for (std::uint32_t y = 0; y < tile->h; ++y) {
      const OPJ_INT32* from = tile->data + std::size_t{y} * tile->w;
      // Bands interleave by pixel: a tile starting at x0 = 1024 in band 2 begins at sample 3074 of
      // the row and then fills every third one.
      std::uint16_t* to = buffer + std::size_t{tile->y0 - top + y} * FRowSamples + std::size_t{tile->x0} * 3 + band;
      for (std::uint32_t x = 0; x < tile->w; ++x) to[3 * x] = static_cast<std::uint16_t>(from[x]);
    }
    // ItemDone comes after the copy: its lock is what makes the finished samples visible to the
    // writer.
    FMeter.Done(static_cast<double>(ItemDone(item)) / FItems);
  }
}

}  // namespace kel
