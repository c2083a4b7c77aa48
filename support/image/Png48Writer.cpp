// Deflate: ISA-L at the fastest level (1), because it compresses these rows
// about as tightly as zlib's level 1 at several times its speed and can end
// each piece on a byte boundary with a sync flush, so the pieces join into
// one stream (libdeflate cannot without ending the stream); zlib at every
// other level, as FreeImage's libpng would.
#include "image/Png48Writer.h"

#include "image/BigEndian.h"
#include "image/CheckedFile.h"
#include "image/OrderedPipeline.h"
#include "image/PngRowFilters.h"
#include "image/Rgb16Rows.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kel {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr unsigned kRowsPerPiece = 32;

bool WriteChunk(TCheckedFile& file, const char* type, const std::uint8_t* data, std::size_t size) {
  TBytes header;
  AppendBigEndian32(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(), type, type + 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size > 0) crc = crc32_z(crc, data, size);
  TBytes trailer;
  AppendBigEndian32(trailer, static_cast<std::uint32_t>(crc));
  return file.Write(header.data(), header.size()) && file.Write(data, size) &&
         file.Write(trailer.data(), trailer.size());
}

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

// The same with ISA-L's fastest level.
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
std::optional<TPngPiece> DeflateRows(const TRgb16Rows& image, unsigned first, unsigned last, int level, bool final) {
  if (!image.Await(last)) return std::nullopt;
  const std::size_t samples = std::size_t{image.Width} * 3, rowBytes = samples * 2;
  TBytes raw((rowBytes + 1) * (last - first));
  TBytes row(rowBytes), prior(rowBytes, 0);
  TRowFilters filters(rowBytes, image.Width, image.Height);
  if (first > 0) BigEndianRow(image.Row(first - 1), samples, prior.data());
  std::uint8_t* out = raw.data();
  for (unsigned y = first; y < last; ++y, out += rowBytes + 1) {
    BigEndianRow(image.Row(y), samples, row.data());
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

TBytes PngHeader(const TRgb16Rows& image) {
  TBytes ihdr;
  AppendBigEndian32(ihdr, image.Width);
  AppendBigEndian32(ihdr, image.Height);
  ihdr.insert(ihdr.end(), {16, 2, 0, 0, 0});  // 16 bits, RGB, deflate, adaptive filters, not interlaced
  return ihdr;
}

TBytes PngResolution(const TRgb16Rows& image) {
  TBytes phys;
  AppendBigEndian32(phys, image.DotsPerMeterX);
  AppendBigEndian32(phys, image.DotsPerMeterY);
  phys.push_back(1);  // per metre
  return phys;
}

// The zlib header: deflate, 32 KB window, the level's class, check bits.
void PrependZlibHeader(TBytes& compressed, int level) {
  const int levelClass = level == 1 ? 0 : level >= 2 && level <= 5 ? 1 : level == 6 || level < 0 ? 2 : 3;
  const int flags = levelClass << 6;
  const std::uint8_t header[] = {0x78, static_cast<std::uint8_t>(flags + 31 - (0x78 * 256 + flags) % 31)};
  compressed.insert(compressed.begin(), header, header + 2);
}

// The image data as IDAT chunks, one a piece, made on `threads` cores.
bool WriteImageData(TCheckedFile& file, const TRgb16Rows& image, int level, unsigned threads,
                    const TWorkMeter& meter) {
  const unsigned height = image.Height;
  const std::size_t pieces = (height + kRowsPerPiece - 1) / kRowsPerPiece;
  uLong adler = 1;
  return ProduceInOrder<TPngPiece>(
      pieces, threads,
      [&](std::size_t index) {
        const auto first = static_cast<unsigned>(index * kRowsPerPiece);
        auto piece = DeflateRows(image, first, std::min(height, first + kRowsPerPiece), level, index + 1 == pieces);
        if (!piece) throw std::runtime_error("deflate failed");
        return std::move(*piece);
      },
      [&](std::size_t index, TPngPiece& piece) {
        if (meter.Cancelled()) return false;
        meter.Done(static_cast<double>(index + 1) / pieces);
        if (index == 0) PrependZlibHeader(piece.compressed, level);
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.rawSize));
        if (index + 1 == pieces) AppendBigEndian32(piece.compressed, static_cast<std::uint32_t>(adler));
        // The next piece filters its first row against this piece's last.
        image.Release(std::min(height, static_cast<unsigned>((index + 1) * kRowsPerPiece)) - 1);
        return WriteChunk(file, "IDAT", piece.compressed.data(), piece.compressed.size());
      });
}

}  // namespace

TSaveResult WritePng48(FIBITMAP* image, const std::string& path, int level, unsigned threads,
                       const TWorkMeter& meter) {
  if (!IsRgb16(image)) return TSaveResult::Failure("the picture is no 48-bit image");
  return WritePng48(RowsOf(image), path, level, threads, meter);
}

TSaveResult WritePng48(const TRgb16Rows& image, const std::string& path, int level, unsigned threads,
                       const TWorkMeter& meter) {
  TCheckedFile file(path);
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  file.Write(kSignature, sizeof kSignature);
  const TBytes ihdr = PngHeader(image), phys = PngResolution(image);
  WriteChunk(file, "IHDR", ihdr.data(), ihdr.size());
  WriteChunk(file, "pHYs", phys.data(), phys.size());
  const bool compressed = WriteImageData(file, image, level, threads, meter);
  WriteChunk(file, "IEND", nullptr, 0);
  return file.Outcome(compressed, "the picture could not be compressed");
}

}  // namespace kel
