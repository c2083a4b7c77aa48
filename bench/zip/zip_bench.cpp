// Decodes one full-size band (10980 x 10980) with the JPEG 2000 reader, as
// the programs do, from the plain file and from a stored and a deflated
// member of zips made from it; and, as a whole decode on one decoder, from
// the plain file through OpenJPEG's own file stream and through the input
// stream that members use. Prints the best wall-clock and processor time of
// each over the rounds and their ratios to the plain file's; on cores shared
// with other work the processor time is the steadier figure.
//   bench-zip BAND.jp2 SCRATCH_FOLDER [ROUNDS]
#include "archive/InputBytes.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"
#include "image/OpenJpegStream.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr char kEntry[] = "S2B_MSIL2A.SAFE/GRANULE/L2A_T30VVH/IMG_DATA/R10m/band.jp2";

void MakeZip(const std::string& band, const std::string& zipPath, zip_int32_t method) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_source_t* source = archive ? zip_source_file(archive, band.c_str(), 0, -1) : nullptr;
  const zip_int64_t index = source ? zip_file_add(archive, kEntry, source, 0) : -1;
  if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0 ||
      zip_close(archive) != 0)
    throw std::runtime_error("cannot write " + zipPath);
}

// The programs' decode: the reader, all cores, straight into a 16-bit bitmap.
void DecodeWithReader(const std::string& path) {
  kel::TJp2Reader reader;
  if (!reader.Open(path) || !reader.Header().GreySixteen) throw std::runtime_error(path + ": " + reader.Error());
  kel::TDib image = kel::AllocateZeroedBitmap(FIT_UINT16, reader.Header().Width, reader.Header().Height, 16);
  if (!image || !reader.Decode({0, 0, reader.Header().Width, reader.Header().Height}, kel::GreySink(image.get()),
                               kel::DecodeThreads()))
    throw std::runtime_error(path + ": " + reader.Error());
}

// One decoder on all cores over `stream`: the stream's own cost is all that differs.
void DecodeWholeOver(opj_stream_t* stream, const std::string& path) {
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* image = nullptr;
  const bool decoded = stream && opj_setup_decoder(codec, &parameters) &&
                       opj_codec_set_threads(codec, static_cast<int>(kel::DecodeThreads())) &&
                       opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                       opj_end_decompress(codec, stream);
  opj_image_destroy(image);
  opj_destroy_codec(codec);
  if (!decoded) throw std::runtime_error("cannot decode " + path);
}

void DecodeWithFileStream(const std::string& path) {
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
  DecodeWholeOver(stream, path);
  opj_stream_destroy(stream);
}

void DecodeWithInputStream(const std::string& path) {
  std::string why;
  std::unique_ptr<kel::TInputBytes> input = kel::TInputBytes::Open(path, why);
  if (!input) throw std::runtime_error(path + ": " + why);
  const kel::TOpjStream stream = kel::OpenJpegStreamOver(std::move(input));
  DecodeWholeOver(stream.get(), path);
}

struct TTimes {
  double Wall = 0, Cpu = 0;  // seconds; the processor time counts all threads
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TTimes Timed(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-zip BAND.jp2 SCRATCH_FOLDER [ROUNDS]\n");
    return 2;
  }
  const std::string band = argv[1], scratch = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  try {
    const std::string stored = scratch + "/stored.zip", deflated = scratch + "/deflated.zip";
    std::printf("making the zips: stored %.1f s, ", Timed([&] { MakeZip(band, stored, ZIP_CM_STORE); }).Wall);
    std::printf("deflated %.1f s\n", Timed([&] { MakeZip(band, deflated, ZIP_CM_DEFLATE); }).Wall);
    std::fflush(stdout);
    const std::vector<std::pair<std::string, std::function<void()>>> jobs = {
        {"reader, plain file", [&] { DecodeWithReader(band); }},
        {"reader, stored member", [&] { DecodeWithReader(stored + "/" + kEntry); }},
        {"reader, deflated member", [&] { DecodeWithReader(deflated + "/" + kEntry); }},
        {"one decoder, OpenJPEG's file stream", [&] { DecodeWithFileStream(band); }},
        {"one decoder, input stream", [&] { DecodeWithInputStream(band); }},
    };
    std::map<std::string, TTimes> best;
    for (int round = 0; round < rounds; ++round)
      for (const auto& [name, job] : jobs) {
        const TTimes times = Timed(job);
        std::printf("round %d, %s: %.2f s, processor %.2f s\n", round + 1, name.c_str(), times.Wall, times.Cpu);
        std::fflush(stdout);
        TTimes& kept = best[name];
        kept.Wall = round == 0 ? times.Wall : std::min(kept.Wall, times.Wall);
        kept.Cpu = round == 0 ? times.Cpu : std::min(kept.Cpu, times.Cpu);
      }
    std::printf("\n| Decode | Best wall s | vs plain | Best processor s | vs plain |\n|---|---|---|---|---|\n");
    for (const auto& [name, job] : jobs) {
      const TTimes& base = best[name.rfind("one decoder", 0) == 0 ? "one decoder, OpenJPEG's file stream"
                                                                 : "reader, plain file"];
      std::printf("| %s | %.2f | %.3f x | %.2f | %.3f x |\n", name.c_str(), best[name].Wall,
                  best[name].Wall / base.Wall, best[name].Cpu, best[name].Cpu / base.Cpu);
    }
    std::remove(stored.c_str());
    std::remove(deflated.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench-zip: %s\n", error.what());
    return 1;
  }
  return 0;
}
