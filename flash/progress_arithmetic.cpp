#include "flash/progress_arithmetic.h"

#include <climits>

namespace odflash {

double ChunkShare(int range, uint32_t image_size, uint32_t chunk_length) {
  if (image_size == 0) return 0.0;
  return (range / 3.0) / image_size * chunk_length;
}

int BarPositionOf(double accumulated) {
  if (!(accumulated >= 0.0)) return 0;  // negative, or NaN
  if (accumulated >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(accumulated);
}

int TwoThirdsOf(int range) {
  // In 64 bits: range * 2 cannot overflow, and the result fits an int again.
  return static_cast<int>(static_cast<int64_t>(range) * 2 / 3);
}

}  // namespace odflash
