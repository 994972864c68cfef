// The bar arithmetic on inputs the engine must survive: an empty image, a
// huge or broken accumulated value, an extreme range. Run under the
// undefined-behaviour sanitizer, an out-of-range conversion fails here.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "flash/progress_arithmetic.h"

namespace odflash {
namespace {

TEST(ProgressArithmetic, ChunkShareOfThePartsExamples) {
  EXPECT_DOUBLE_EQ(ChunkShare(120, 0x80000, 1024), 0.078125);
  EXPECT_DOUBLE_EQ(ChunkShare(120, 1024, 1024), 40.0);
  // Worked out by hand: 40 / size x 1024.
  EXPECT_NEAR(ChunkShare(120, 7184, 1024), 5.7015590200, 1e-9);
  EXPECT_NEAR(ChunkShare(120, 0x80010, 1024), 0.0781226159, 1e-9);
  EXPECT_NEAR(ChunkShare(120, 3000, 1024), 13.6533333333, 1e-9);
  EXPECT_NEAR(ChunkShare(120, 0x80010, 16), 0.0012206659, 1e-9);  // the short last chunk's length
  EXPECT_EQ(ChunkShare(120, 0, 1024), 0.0);  // an empty image divides nothing
  EXPECT_TRUE(std::isfinite(ChunkShare(INT_MAX, 1, 1024)));
}

struct BarCase {
  double accumulated;
  int position;
};

TEST(ProgressArithmetic, BarPositionTruncatesWithinIntRange) {
  const BarCase cases[] = {{0.0, 0},
                           {0.99, 0},
                           {39.921875, 39},
                           {40.0, 40},
                           {-0.5, 0},
                           {-1e300, 0},
                           {1e300, INT_MAX},
                           {static_cast<double>(INT_MAX), INT_MAX},
                           {static_cast<double>(INT_MAX) - 1, INT_MAX - 1},
                           {std::numeric_limits<double>::infinity(), INT_MAX},
                           {-std::numeric_limits<double>::infinity(), 0},
                           {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const BarCase& c : cases) EXPECT_EQ(BarPositionOf(c.accumulated), c.position) << c.accumulated;
}

TEST(ProgressArithmetic, TwoThirdsInIntegerArithmeticWithoutOverflow) {
  EXPECT_EQ(TwoThirdsOf(120), 80);
  EXPECT_EQ(TwoThirdsOf(100), 66);
  EXPECT_EQ(TwoThirdsOf(0), 0);
  EXPECT_EQ(TwoThirdsOf(2), 1);
  EXPECT_EQ(TwoThirdsOf(INT_MAX), 1431655764);  // 4294967294 / 3 = 1431655764.67
}

}  // namespace
}  // namespace odflash
