#include "image/ParallelWriters.h"

#include "image/ImageFile.h"
#include "core/ParallelRows.h"
#include "image/SafeSave.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kel {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Produces pieces 0 .. count-1 on `threads` workers and hands each to
// `consume` on the calling thread in order, with at most a few pieces waiting,
// so memory stays bounded however large the image. False when a piece could
// not be made or `consume` returned false; the remaining pieces are dropped.
template <typename TPiece>
bool ProduceInOrder(std::size_t count, unsigned threads, const std::function<TPiece(std::size_t)>& produce,
                    const std::function<bool(std::size_t, TPiece&)>& consume) {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::optional<TPiece>> ready(count);
  std::size_t next = 0, consumed = 0;
  bool stop = false;
  const std::size_t ahead = 2 * std::size_t{threads};
  auto work = [&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stop || next >= count || next < consumed + ahead; });
      if (stop || next >= count) return;
      const std::size_t index = next++;
      guard.unlock();
      std::optional<TPiece> piece;
      try {
        piece = produce(index);
      } catch (...) {
      }
      guard.lock();
      if (!piece) stop = true;
      ready[index] = std::move(piece);
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::max(1u, threads); ++i) workers.emplace_back(work);
  bool ok = true;
  for (std::size_t index = 0; ok && index < count; ++index) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return ready[index].has_value() || stop; });
    if (!ready[index]) {
      ok = false;
      break;
    }
    TPiece piece = std::move(*ready[index]);
    ready[index].reset();
    guard.unlock();
    ok = consume(index, piece);
    guard.lock();
    consumed = index + 1;
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
    changed.notify_all();
  }
  for (auto& worker : workers) worker.join();
  return ok;
}

// A file whose every write is checked.
class TCheckedOutput {
 public:
  explicit TCheckedOutput(const std::string& path) : FFile(std::fopen(path.c_str(), "wb")) { FFailed = !FFile; }
  ~TCheckedOutput() {
    if (FFile) std::fclose(FFile);
  }
  void Write(const void* data, std::size_t size) {
    if (!FFailed && size > 0 && std::fwrite(data, 1, size, FFile) != size) FFailed = true;
  }
  // Closes the file; true when everything reached it.
  bool Close() {
    if (!FFile) return false;
    const bool flushed = std::fflush(FFile) == 0;
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    return flushed && closed && !FFailed;
  }

 private:
  std::FILE* FFile;
  bool FFailed;
};

// Row y from the top of a FreeImage bitmap (scan line 0 is its bottom row).
const std::uint16_t* TopDownRow(FIBITMAP* image, unsigned y) {
  return reinterpret_cast<const std::uint16_t*>(
      FreeImage_GetScanLine(image, static_cast<int>(FreeImage_GetHeight(image) - 1 - y)));
}

bool IsRgb16(FIBITMAP* image) {
  return image && FreeImage_GetImageType(image) == FIT_RGB16 && FreeImage_HasPixels(image) &&
         FreeImage_GetWidth(image) > 0 && FreeImage_GetHeight(image) > 0;
}

// ---- PNG ------------------------------------------------------------------

constexpr unsigned kPngBytesPerPixel = 6;
constexpr unsigned kPngRowsPerPiece = 32;

void PutBigEndian32(TBytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void WritePngChunk(TCheckedOutput& file, const char* type, const std::uint8_t* data, std::size_t size) {
  TBytes header;
  PutBigEndian32(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(), type, type + 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size > 0) crc = crc32_z(crc, data, size);
  TBytes trailer;
  PutBigEndian32(trailer, static_cast<std::uint32_t>(crc));
  file.Write(header.data(), header.size());
  file.Write(data, size);
  file.Write(trailer.data(), trailer.size());
}

// PNG stores samples big-endian.
void BigEndianRow(const std::uint16_t* samples, std::size_t count, std::uint8_t* bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
  }
}

// PNG's row filters as FreeImage has libpng apply them: each row gets the one
// of None, Sub and Paeth whose filtered bytes, taken as signed and made
// positive, have the smallest sum (the first on ties); Sub and Paeth only
// where the image has more than one column, as libpng drops them otherwise
// (a single row keeps None and Sub). The loops carry no dependencies, so the
// compiler runs them on vector registers.
class TRowFilters {
 public:
  enum TFilter { None = 0, Sub = 1, Paeth = 4 };

  TRowFilters(std::size_t rowBytes, unsigned width, unsigned height) : FSize(rowBytes), FFiltered(3 * rowBytes) {
    FCandidates.push_back(None);
    if (width > 1) FCandidates.push_back(Sub);
    if (width > 1 && height > 1) FCandidates.push_back(Paeth);
  }

  // The filter type chosen for `row` under `prior` (zeros above the first row).
  int Choose(const std::uint8_t* row, const std::uint8_t* prior) {
    std::uint64_t best = UINT64_MAX;
    for (std::size_t i = 0; i < FCandidates.size(); ++i) {
      const std::uint64_t sum = Apply(FCandidates[i], row, prior, Buffer(i));
      if (sum < best) best = sum, FChosen = i;
    }
    return FCandidates[FChosen];
  }
  // The row as the last Choose filtered it.
  const std::uint8_t* Chosen() const { return FFiltered.data() + FChosen * FSize; }

 private:
  static constexpr std::size_t kLeft = kPngBytesPerPixel;

  std::uint8_t* Buffer(std::size_t index) { return FFiltered.data() + index * FSize; }

  static unsigned Weight(std::uint8_t byte) { return byte < 128 ? byte : 256u - byte; }

  static int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  }

  // Writes the row under `filter` into `out`; returns the filtered bytes' weight.
  std::uint64_t Apply(TFilter filter, const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out) const {
    const std::size_t head = std::min(kLeft, FSize);  // bytes with no pixel to their left
    if (filter == None) {
      std::memcpy(out, row, FSize);
    } else if (filter == Sub) {
      std::memcpy(out, row, head);
      for (std::size_t i = head; i < FSize; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - kLeft]);
    } else {
      for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      for (std::size_t i = head; i < FSize; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - PaethPredictor(row[i - kLeft], prior[i], prior[i - kLeft]));
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < FSize; ++i) sum += Weight(out[i]);
    return sum;
  }

  std::size_t FSize;
  TBytes FFiltered;
  std::vector<TFilter> FCandidates;
  std::size_t FChosen = 0;
};

struct TPngPiece {
  TBytes compressed;
  uLong adler = 1;
  std::size_t rawSize = 0;
};

// Raw deflate of `raw` at zlib's `level`; all but the last piece end on a
// byte boundary (sync flush), the last one ends the stream.
bool ZlibDeflate(const TBytes& raw, int level, bool final, TBytes& compressed) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return false;
  compressed.resize(deflateBound(&stream, raw.size()) + 16);
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());
  const int result = deflate(&stream, final ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = final ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return done;
}

// The same with ISA-L's fastest level, for the fastest setting: it compresses
// this kind of data about as tightly as zlib's level 1 at several times its speed.
bool FastestDeflate(const TBytes& raw, bool final, TBytes& compressed) {
  isal_zstream stream;
  isal_deflate_init(&stream);
  TBytes levelBuffer(ISAL_DEF_LVL1_DEFAULT);
  stream.level = 1;
  stream.level_buf = levelBuffer.data();
  stream.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.flush = final ? NO_FLUSH : SYNC_FLUSH;
  stream.end_of_stream = final ? 1 : 0;
  stream.next_in = const_cast<std::uint8_t*>(raw.data());
  stream.avail_in = static_cast<std::uint32_t>(raw.size());
  compressed.resize(raw.size() + raw.size() / 8 + 1024);
  std::size_t written = 0;
  for (;;) {
    stream.next_out = compressed.data() + written;
    stream.avail_out = static_cast<std::uint32_t>(compressed.size() - written);
    if (isal_deflate(&stream) != COMP_OK) return false;
    written = compressed.size() - stream.avail_out;
    // Output room left over means everything given has been flushed.
    const bool done = final ? stream.internal_state.state == ZSTATE_END
                            : stream.avail_in == 0 && (stream.avail_out > 0 ||
                                                       stream.internal_state.state == ZSTATE_NEW_HDR);
    if (done) break;
    compressed.resize(compressed.size() * 2);
  }
  compressed.resize(written);
  return true;
}

// Rows [first, last) filtered and deflated on their own, with no dictionary
// from the rows before, so pieces can be made side by side.
std::optional<TPngPiece> DeflateRows(FIBITMAP* image, unsigned first, unsigned last, int level, bool final) {
  const std::size_t samples = std::size_t{FreeImage_GetWidth(image)} * 3, rowBytes = samples * 2;
  TBytes raw((rowBytes + 1) * (last - first));
  TBytes row(rowBytes), prior(rowBytes, 0);
  TRowFilters filters(rowBytes, FreeImage_GetWidth(image), FreeImage_GetHeight(image));
  if (first > 0) BigEndianRow(TopDownRow(image, first - 1), samples, prior.data());
  std::uint8_t* out = raw.data();
  for (unsigned y = first; y < last; ++y, out += rowBytes + 1) {
    BigEndianRow(TopDownRow(image, y), samples, row.data());
    out[0] = static_cast<std::uint8_t>(filters.Choose(row.data(), prior.data()));
    std::memcpy(out + 1, filters.Chosen(), rowBytes);
    row.swap(prior);
  }
  TPngPiece piece;
  piece.rawSize = raw.size();
  piece.adler = adler32_z(1, raw.data(), raw.size());
  const bool deflated =
      level == 1 ? FastestDeflate(raw, final, piece.compressed) : ZlibDeflate(raw, level, final, piece.compressed);
  if (!deflated) return std::nullopt;
  return piece;
}

TBytes PngHeader(FIBITMAP* image) {
  TBytes ihdr;
  PutBigEndian32(ihdr, FreeImage_GetWidth(image));
  PutBigEndian32(ihdr, FreeImage_GetHeight(image));
  ihdr.insert(ihdr.end(), {16, 2, 0, 0, 0});  // 16 bits, RGB, deflate, adaptive filters, not interlaced
  return ihdr;
}

TBytes PngResolution(FIBITMAP* image) {
  TBytes phys;
  PutBigEndian32(phys, FreeImage_GetDotsPerMeterX(image));
  PutBigEndian32(phys, FreeImage_GetDotsPerMeterY(image));
  phys.push_back(1);  // per metre
  return phys;
}

// ---- TIFF -----------------------------------------------------------------

struct TTiffFile {
  std::FILE* file = nullptr;
  bool failed = false;
};

tmsize_t TiffRead(thandle_t handle, void* data, tmsize_t size) {
  return static_cast<tmsize_t>(std::fread(data, 1, static_cast<std::size_t>(size), static_cast<TTiffFile*>(handle)->file));
}
tmsize_t TiffWrite(thandle_t handle, void* data, tmsize_t size) {
  auto* target = static_cast<TTiffFile*>(handle);
  const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(size), target->file);
  if (written != static_cast<std::size_t>(size)) target->failed = true;
  return static_cast<tmsize_t>(written);
}
toff_t TiffSeek(thandle_t handle, toff_t offset, int origin) {
  auto* target = static_cast<TTiffFile*>(handle);
  if (fseeko(target->file, static_cast<off_t>(offset), origin) != 0) {
    target->failed = true;
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(ftello(target->file));
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) {
  auto* target = static_cast<TTiffFile*>(handle);
  const off_t here = ftello(target->file);
  fseeko(target->file, 0, SEEK_END);
  const off_t size = ftello(target->file);
  fseeko(target->file, here, SEEK_SET);
  return static_cast<toff_t>(size);
}
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// The tags FreeImage writes for a 48-bit image with deflate compression.
void SetTiffTags(TIFF* tiff, FIBITMAP* image) {
  TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, FreeImage_GetWidth(image));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, FreeImage_GetHeight(image));
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(std::round(FreeImage_GetDotsPerMeterX(image) * 0.0254)));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(std::round(FreeImage_GetDotsPerMeterY(image) * 0.0254)));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, static_cast<std::uint32_t>(-1)));
}

struct TDeflater {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Strips [first, last), each a zlib stream at the default level (6), as libtiff makes them.
std::optional<std::vector<TBytes>> DeflateStrips(FIBITMAP* image, std::uint32_t rowsPerStrip, std::uint32_t first,
                                                 std::uint32_t last) {
  std::unique_ptr<libdeflate_compressor, TDeflater> compressor(libdeflate_alloc_compressor(6));
  if (!compressor) return std::nullopt;
  const unsigned height = FreeImage_GetHeight(image);
  const std::size_t rowBytes = std::size_t{FreeImage_GetWidth(image)} * kPngBytesPerPixel;
  std::vector<TBytes> strips;
  TBytes raw;
  for (std::uint32_t strip = first; strip < last; ++strip) {
    const unsigned top = strip * rowsPerStrip, bottom = std::min(height, top + rowsPerStrip);
    raw.resize(rowBytes * (bottom - top));
    for (unsigned y = top; y < bottom; ++y)
      std::memcpy(raw.data() + (y - top) * rowBytes, TopDownRow(image, y), rowBytes);
    TBytes compressed(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), compressed.data(), compressed.size());
    if (size == 0) return std::nullopt;
    compressed.resize(size);
    strips.push_back(std::move(compressed));
  }
  return strips;
}

}  // namespace

bool WritePng48(FIBITMAP* image, const std::string& path, int level, unsigned threads) {
  if (!IsRgb16(image)) return false;
  TCheckedOutput file(path);
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  file.Write(kSignature, sizeof kSignature);
  const TBytes ihdr = PngHeader(image), phys = PngResolution(image);
  WritePngChunk(file, "IHDR", ihdr.data(), ihdr.size());
  WritePngChunk(file, "pHYs", phys.data(), phys.size());

  const unsigned height = FreeImage_GetHeight(image);
  const std::size_t pieces = (height + kPngRowsPerPiece - 1) / kPngRowsPerPiece;
  uLong adler = 1;
  const bool compressed = ProduceInOrder<TPngPiece>(
      pieces, threads,
      [&](std::size_t index) {
        const auto first = static_cast<unsigned>(index * kPngRowsPerPiece);
        auto piece = DeflateRows(image, first, std::min(height, first + kPngRowsPerPiece), level, index + 1 == pieces);
        if (!piece) throw std::runtime_error("deflate failed");
        return std::move(*piece);
      },
      [&](std::size_t index, TPngPiece& piece) {
        if (index == 0) {  // the zlib header: deflate, 32 KB window, level class, check bits
          const int levelClass = level == 1 ? 0 : level >= 2 && level <= 5 ? 1 : level == 6 || level < 0 ? 2 : 3;
          const int flags = levelClass << 6;
          const std::uint8_t header[] = {0x78, static_cast<std::uint8_t>(flags + 31 - (0x78 * 256 + flags) % 31)};
          piece.compressed.insert(piece.compressed.begin(), header, header + 2);
        }
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.rawSize));
        if (index + 1 == pieces) PutBigEndian32(piece.compressed, static_cast<std::uint32_t>(adler));
        WritePngChunk(file, "IDAT", piece.compressed.data(), piece.compressed.size());
        return true;
      });
  WritePngChunk(file, "IEND", nullptr, 0);
  return file.Close() && compressed;
}

bool WriteTiff48(FIBITMAP* image, const std::string& path, unsigned threads) {
  if (!IsRgb16(image)) return false;
  TTiffFile target;
  target.file = std::fopen(path.c_str(), "w+b");
  if (!target.file) return false;
  TIFF* tiff = TIFFClientOpen(path.c_str(), "w", &target, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                              TiffUnmap);
  bool ok = tiff != nullptr;
  if (ok) {
    SetTiffTags(tiff, image);
    std::uint32_t rowsPerStrip = 1;
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const std::uint32_t strips = TIFFNumberOfStrips(tiff);
    const std::size_t stripBytes = std::size_t{rowsPerStrip} * FreeImage_GetWidth(image) * kPngBytesPerPixel;
    const std::uint32_t stripsPerPiece = static_cast<std::uint32_t>(std::max<std::size_t>(1, (2u << 20) / stripBytes));
    const std::size_t pieces = (strips + stripsPerPiece - 1) / stripsPerPiece;
    ok = ProduceInOrder<std::vector<TBytes>>(
        pieces, threads,
        [&](std::size_t index) {
          const auto first = static_cast<std::uint32_t>(index * stripsPerPiece);
          auto piece = DeflateStrips(image, rowsPerStrip, first, std::min(strips, first + stripsPerPiece));
          if (!piece) throw std::runtime_error("deflate failed");
          return std::move(*piece);
        },
        [&](std::size_t index, std::vector<TBytes>& piece) {
          auto strip = static_cast<std::uint32_t>(index * stripsPerPiece);
          for (TBytes& data : piece)
            if (TIFFWriteRawStrip(tiff, strip++, data.data(), static_cast<tmsize_t>(data.size())) < 0) return false;
          return !target.failed;
        });
    ok = TIFFFlush(tiff) == 1 && ok;
    TIFFClose(tiff);
  }
  const bool flushed = std::fflush(target.file) == 0;
  const bool closed = std::fclose(target.file) == 0;
  return ok && flushed && closed && !target.failed;
}

bool SaveRgb16Replacing(FREE_IMAGE_FORMAT format, FIBITMAP* image, const std::string& target, int flags,
                        const std::vector<std::string>& inputs) {
  const bool png = format == FIF_PNG && (flags & PNG_Z_NO_COMPRESSION) == 0 && (flags & PNG_INTERLACED) == 0;
  const bool tiff = format == FIF_TIFF && flags == TIFF_DEFLATE;
  if (!IsRgb16(image) || !(png || tiff)) return SaveImageReplacing(format, image, target, flags, inputs);
  // FreeImage's PNG levels: 1 to 9 in the low bits, 0 for zlib's default.
  const int level = (flags & 0x0F) != 0 ? (flags & 0x0F) : Z_DEFAULT_COMPRESSION;
  const unsigned threads = CoreCount();
  return SaveBesideThenRename(
      target,
      [&](const std::string& temp) {
        return png ? WritePng48(image, temp, level, threads) : WriteTiff48(image, temp, threads);
      },
      inputs);
}

}  // namespace kel
