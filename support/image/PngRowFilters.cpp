/*
 * Filters one PNG row at a time and picks the cheapest filter. The constructor fixes the candidate
 * filters from the image's size; Choose then runs each through Apply into its own slot of
 * FFiltered and remembers the winner for Chosen. Since Choose overwrites both, an object must not
 * be shared between threads, and Chosen's bytes last only until the next Choose.
 */
#include "image/PngRowFilters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kel {
namespace {

constexpr std::size_t kLeft = 6;  // bytes a pixel: the Sub and Paeth neighbour

unsigned Weight(std::uint8_t byte) { return byte < 128 ? byte : 256u - byte; }

// Ties go to a, then b, then c, the order PNG decoders use, so it must not change. With a=10,
// b=20, c=12 the distances are 8, 2 and 6, giving b.
int PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

void BigEndianRow(const std::uint16_t* samples, std::size_t count, std::uint8_t* bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
  }
}

TRowFilters::TRowFilters(std::size_t rowBytes, unsigned width, unsigned height)
    : FSize(rowBytes), FFiltered(3 * rowBytes) {
  FCandidates.push_back(None);
  if (width > 1) FCandidates.push_back(Sub);
  if (width > 1 && height > 1) FCandidates.push_back(Paeth);
}

int TRowFilters::Choose(const std::uint8_t* row, const std::uint8_t* prior) {
  std::uint64_t best = UINT64_MAX;
  for (std::size_t i = 0; i < FCandidates.size(); ++i) {
    const std::uint64_t sum = Apply(FCandidates[i], row, prior, FFiltered.data() + i * FSize);
    if (sum < best) best = sum, FChosen = i;
  }
  return FCandidates[FChosen];
}

// Writes the row under `filter` into `out`; returns the filtered bytes' weight.
std::uint64_t TRowFilters::Apply(TFilter filter, const std::uint8_t* row, const std::uint8_t* prior,
                                 std::uint8_t* out) const {
  const std::size_t head = std::min(kLeft, FSize);  // bytes with no pixel to their left
  if (filter == None) {
    std::memcpy(out, row, FSize);
  } else if (filter == Sub) {
    std::memcpy(out, row, head);
    for (std::size_t i = head; i < FSize; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - kLeft]);
  } else {
    // Without a left pixel a and c count as zero, so Paeth's prediction is just the byte above.
    for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    for (std::size_t i = head; i < FSize; ++i)
      out[i] = static_cast<std::uint8_t>(row[i] - PaethPredictor(row[i - kLeft], prior[i], prior[i - kLeft]));
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < FSize; ++i) sum += Weight(out[i]);
  return sum;
}

}  // namespace kel
