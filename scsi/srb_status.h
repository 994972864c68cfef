// SRB_Status of an execute request is written by the ASPI layer, possibly
// from another thread, after it has filled in everything else (sense, data,
// target status). Reading it with acquire and writing it with release makes
// a non-pending status a promise that the rest of the request is in place.
#pragma once

#include <cstdint>

#include "scsi/request_block.h"

namespace odflash {

inline uint8_t LoadSrbStatus(const SRB_ExecSCSICmd& srb) {
  return __atomic_load_n(&srb.SRB_Status, __ATOMIC_ACQUIRE);
}

inline void StoreSrbStatus(SRB_ExecSCSICmd& srb, uint8_t status) {
  __atomic_store_n(&srb.SRB_Status, status, __ATOMIC_RELEASE);
}

// The 16-bit sense code of fixed-format sense data: ASC high, ASCQ low.
inline uint16_t SenseCodeOf(const uint8_t* sense) {
  return static_cast<uint16_t>((sense[kSenseAscIndex] << 8) | sense[kSenseAscqIndex]);
}

}  // namespace odflash
