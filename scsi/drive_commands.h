// The five commands the program sends a drive. Each builder fills a fresh
// request block with the command bytes, the caller's buffer, the length, the
// direction and its fixed time-out, runs it and returns 1 or 0.
#pragma once

#include <cstdint>

#include "scsi/scsi_transport.h"

namespace odflash {

constexpr uint8_t kVendorOpcode = 0x33;
constexpr uint8_t kVendorSignature = 0x6C;         // byte 1 through ASPI
constexpr uint8_t kVendorSignaturePassThrough = 0x0C;  // byte 1 through pass-through
constexpr uint8_t kSubReadVendorInfo = 0xF0;
constexpr uint8_t kSubWriteBuffer = 0xF1;
constexpr uint8_t kSubReadBuffer = 0xF2;

constexpr uint8_t kModeData = 0x00;
constexpr uint8_t kModeUpdate = 0x80;
constexpr uint8_t kModeUpdate4k = 0x40;

constexpr uint32_t kInquiryTimeoutMs = 1000;
constexpr uint32_t kVendorInfoTimeoutMs = 10000;
constexpr uint32_t kBufferTimeoutMs = 30000;

int InquiryCommand(CommandExecutor& exec, uint8_t* buffer, uint32_t length);
int ReadVendorInfoCommand(CommandExecutor& exec, uint8_t* buffer, uint32_t length);
int WriteBufferCommand(CommandExecutor& exec, uint8_t* buffer, uint32_t offset, uint32_t length,
                       uint8_t mode);
int ReadBufferCommand(CommandExecutor& exec, uint8_t* buffer, uint32_t offset, uint32_t length,
                      uint8_t mode);

}  // namespace odflash
