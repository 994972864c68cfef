// What the simulated host adapters (the fake ASPI layer and fake
// pass-through of the tests, and the simulated WNASPI32.DLL) share when they
// hand a request to a virtual drive and give its outcome back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/virtual_drive.h"

namespace odflash::sim {

// Direction of an ASPI request from its SRB_Flags (the notification bit
// aside): in, out, or no data.
DataDirection DirectionOfSrbFlags(uint8_t flags);

// Writes the fixed-format sense of a check condition (18 bytes: response
// code 0x70, sense key, ASC at 12, ASCQ at 13) into `sense`, cut to `room`.
void WriteFixedSense(const CommandResult& result, uint8_t* sense, size_t room);

}  // namespace odflash::sim
