// The five command builders. Each one fills a fresh request block on its own
// stack and hands it to the executor; the executor sets the header fields
// (command code, sense and CDB lengths, event, device address).
#include "scsi/drive_commands.h"

#include <cstring>

namespace odflash {

namespace {

constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kFlagsDataIn = kSrbDirIn | kSrbEventNotify;    // 0x48
constexpr uint8_t kFlagsDataOut = kSrbDirOut | kSrbEventNotify;  // 0x50
constexpr uint8_t kFlagsNoData = kSrbEventNotify;                // 0x40

SRB_ExecSCSICmd ZeroedRequest() {
  SRB_ExecSCSICmd request;
  std::memset(&request, 0, sizeof request);
  return request;
}

// The layout shared by the vendor buffer commands: 24-bit offset and 16-bit
// length, most significant byte first, and the "VTX" signature at the end.
void FillVendorBufferCdb(SRB_ExecSCSICmd& request, uint8_t sub_command, uint32_t offset,
                         uint32_t length, uint8_t mode) {
  uint8_t* cdb = request.CDBByte;
  cdb[0] = kVendorOpcode;
  cdb[1] = kVendorSignature;
  cdb[2] = sub_command;
  cdb[3] = static_cast<uint8_t>(offset >> 16);
  cdb[4] = static_cast<uint8_t>(offset >> 8);
  cdb[5] = static_cast<uint8_t>(offset);
  cdb[6] = mode;
  cdb[7] = static_cast<uint8_t>(length >> 8);
  cdb[8] = static_cast<uint8_t>(length);
  cdb[9] = 'V';
  cdb[10] = 'T';
  cdb[11] = 'X';
}

}  // namespace

int InquiryCommand(CommandExecutor& exec, uint8_t* buffer, uint32_t length) {
  SRB_ExecSCSICmd request = ZeroedRequest();
  request.CDBByte[0] = kOpInquiry;
  request.CDBByte[4] = static_cast<uint8_t>(length);
  request.SRB_BufPointer = buffer;
  request.SRB_BufLen = length;
  request.SRB_Flags = kFlagsDataIn;
  return exec.ExecScsiCommand(request, kInquiryTimeoutMs);
}

int ReadVendorInfoCommand(CommandExecutor& exec, uint8_t* buffer, uint32_t length) {
  SRB_ExecSCSICmd request = ZeroedRequest();
  request.CDBByte[0] = kVendorOpcode;
  request.CDBByte[1] = kVendorSignature;
  request.CDBByte[2] = kSubReadVendorInfo;
  request.CDBByte[8] = static_cast<uint8_t>(length);
  request.SRB_BufPointer = buffer;
  // The drive is asked for one byte's worth of length; transfer no more.
  request.SRB_BufLen = length & 0xFFu;
  request.SRB_Flags = kFlagsDataIn;
  return exec.ExecScsiCommand(request, kVendorInfoTimeoutMs);
}

int WriteBufferCommand(CommandExecutor& exec, uint8_t* buffer, uint32_t offset, uint32_t length,
                       uint8_t mode) {
  SRB_ExecSCSICmd request = ZeroedRequest();
  FillVendorBufferCdb(request, kSubWriteBuffer, offset, length, mode);
  request.SRB_BufLen = length & 0xFFFFu;
  if (mode == kModeUpdate || mode == kModeUpdate4k) {
    // The update order has no data phase, whatever buffer the caller passed.
    request.SRB_BufPointer = nullptr;
    request.SRB_Flags = kFlagsNoData;
  } else {
    request.SRB_BufPointer = buffer;
    request.SRB_Flags = kFlagsDataOut;
  }
  return exec.ExecScsiCommand(request, kBufferTimeoutMs);
}

int ReadBufferCommand(CommandExecutor& exec, uint8_t* buffer, uint32_t offset, uint32_t length,
                      uint8_t mode) {
  SRB_ExecSCSICmd request = ZeroedRequest();
  FillVendorBufferCdb(request, kSubReadBuffer, offset, length, mode);
  request.SRB_BufLen = length & 0xFFFFu;
  request.SRB_BufPointer = buffer;
  request.SRB_Flags = kFlagsDataIn;
  return exec.ExecScsiCommand(request, kBufferTimeoutMs);
}

}  // namespace odflash
