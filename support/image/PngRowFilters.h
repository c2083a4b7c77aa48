// PNG's row filters as FreeImage has libpng apply them, and rows turned into
// PNG's big-endian samples. Built with -O3: the loops carry no dependencies,
// so the compiler runs them on vector registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

// `count` 16-bit samples as PNG stores them, big-endian.
void BigEndianRow(const std::uint16_t* samples, std::size_t count, std::uint8_t* bytes);

// Each row gets the one of None, Sub and Paeth whose filtered bytes, taken as
// signed and made positive, have the smallest sum (the first on ties); Sub
// and Paeth only where the image has more than one column, as libpng drops
// them otherwise (a single row keeps None and Sub). Rows of 6-byte pixels.
class TRowFilters {
 public:
  enum TFilter { None = 0, Sub = 1, Paeth = 4 };

  TRowFilters(std::size_t rowBytes, unsigned width, unsigned height);

  // The filter type chosen for `row` under `prior` (zeros above the first row).
  int Choose(const std::uint8_t* row, const std::uint8_t* prior);
  // The row as the last Choose filtered it.
  const std::uint8_t* Chosen() const { return FFiltered.data() + FChosen * FSize; }

 private:
  std::uint64_t Apply(TFilter filter, const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out) const;

  std::size_t FSize;
  std::vector<std::uint8_t> FFiltered;
  std::vector<TFilter> FCandidates;
  std::size_t FChosen = 0;
};

}  // namespace kel
