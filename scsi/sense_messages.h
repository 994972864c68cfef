// Text of a 16-bit sense code (ASC high byte, ASCQ low byte).
#pragma once

#include <cstdint>

namespace odflash {

struct SenseMessage {
  uint16_t code;
  const char* text;
};

extern const SenseMessage SenseMessageTable[200];

// The row's text, a formatted text for ASC 0x40 and 0x4D, or null when the
// code has no text. A formatted text lives in a buffer shared by all calls
// and is overwritten by the next call that formats.
const char* SenseCodeToText(uint16_t code);

}  // namespace odflash
