// How the retry loops of both back ends read a sense code.
#pragma once

#include <cstdint>

namespace odflash {

constexpr uint16_t kSenseMediumMayHaveChanged = 0x2800;
constexpr uint16_t kSensePowerOnReset = 0x2900;
constexpr uint16_t kSense3A13 = 0x3A13;
constexpr uint16_t kSenseBecomingReady = 0x0401;

// The drive waits this long before the next attempt when it is becoming ready.
constexpr uint32_t kBecomingReadyPauseMs = 3000;

// Codes after which the command counts as done: the drive only reports a
// change of medium or a reset, or a condition the program accepts as is.
constexpr bool IsSenseTreatedAsSuccess(uint16_t code) {
  return code == kSenseMediumMayHaveChanged || code == kSensePowerOnReset || code == kSense3A13;
}

}  // namespace odflash
