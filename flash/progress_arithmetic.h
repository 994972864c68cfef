// Bar arithmetic of the flash engine. The transfer fills the first third of
// the bar chunk by chunk, the update order sets two thirds, the end the full
// range. Written so that no input (an empty image, a huge accumulated value)
// can divide by zero or convert a double that does not fit an int.
#pragma once

#include <cstdint>

namespace odflash {

// Share of one chunk of `chunk_length` bytes in bar units:
// (range / 3) / image_size * chunk_length. 0 for an empty image.
double ChunkShare(int range, uint32_t image_size, uint32_t chunk_length);

// The bar position for an accumulated value: truncated towards zero, held
// within 0 and INT_MAX (NaN gives 0).
int BarPositionOf(double accumulated);

// Two thirds of the range, in integer arithmetic (80 for 120).
int TwoThirdsOf(int range);

}  // namespace odflash
