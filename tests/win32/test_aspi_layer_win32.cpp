// A minimal ASPI layer, built twice as a DLL that the checks place beside the
// device probe under the name WNASPI32.DLL:
//  - the full one has one host adapter with a CD-ROM device at target 3 and
//    answers INQUIRY from another thread after a pause, signalling the
//    request's event as a real layer does;
//  - the partial one (ODFLASH_TEST_ASPI_PARTIAL) lacks SendASPI32Command,
//    which the program must refuse to use.
#include <windows.h>

#include <cstring>

#include "scsi/request_block.h"

namespace {

using namespace odflash;

constexpr uint8_t kSsNoDevice = 0x82;
constexpr uint8_t kCdromTarget = 3;
constexpr uint8_t kInquiryOpcode = 0x12;

[[maybe_unused]] DWORD WINAPI CompleteLater(void* context) {
  SRB_ExecSCSICmd* srb = static_cast<SRB_ExecSCSICmd*>(context);
  ::Sleep(30);
  if (srb->CDBByte[0] == kInquiryOpcode && srb->SRB_BufPointer != nullptr) {
    uint8_t data[36];
    std::memset(data, ' ', sizeof(data));
    data[0] = kDtypeCdrom;
    data[1] = 0x80;
    data[2] = 0x02;
    data[3] = 0x02;
    data[4] = 31;
    std::memcpy(data + 8, "ODFLTEST", 8);
    std::memcpy(data + 16, "PROBE DRIVE", 11);
    std::memcpy(data + 32, "1.00", 4);
    const uint32_t length = srb->SRB_BufLen < sizeof(data) ? srb->SRB_BufLen : sizeof(data);
    std::memcpy(srb->SRB_BufPointer, data, length);
    srb->SRB_Status = kSsComp;
  } else {
    srb->SRB_Status = kSsErr;
  }
  if ((srb->SRB_Flags & kSrbEventNotify) != 0) {
    ::SetEvent(static_cast<HANDLE>(srb->SRB_PostProc));
  }
  return 0;
}

}  // namespace

extern "C" {

__declspec(dllexport) DWORD __cdecl GetASPI32SupportInfo() {
  return (static_cast<DWORD>(kSsComp) << 8) | 1;  // one host adapter
}

__declspec(dllexport) DWORD __cdecl GetASPI32DLLVersion() { return 0x0001; }

#ifndef ODFLASH_TEST_ASPI_PARTIAL
__declspec(dllexport) DWORD __cdecl SendASPI32Command(void* request) {
  uint8_t* header = static_cast<uint8_t*>(request);
  switch (header[0]) {
    case kScHaInquiry: {
      SRB_HAInquiry* srb = static_cast<SRB_HAInquiry*>(request);
      if (srb->SRB_HaId != 0) {
        return srb->SRB_Status = kSsErr;
      }
      srb->HA_Count = 1;
      srb->HA_SCSI_ID = 7;
      return srb->SRB_Status = kSsComp;
    }
    case kScGetDevType: {
      SRB_GDEVBlock* srb = static_cast<SRB_GDEVBlock*>(request);
      if (srb->SRB_HaId != 0 || srb->SRB_Target != kCdromTarget || srb->SRB_Lun != 0) {
        return srb->SRB_Status = kSsNoDevice;
      }
      srb->SRB_DeviceType = kDtypeCdrom;
      return srb->SRB_Status = kSsComp;
    }
    case kScExecScsiCmd: {
      SRB_ExecSCSICmd* srb = static_cast<SRB_ExecSCSICmd*>(request);
      srb->SRB_Status = kSsPending;
      HANDLE thread = ::CreateThread(nullptr, 0, CompleteLater, srb, 0, nullptr);
      if (thread == nullptr) {
        return srb->SRB_Status = kSsErr;
      }
      ::CloseHandle(thread);
      return kSsPending;
    }
    default:
      return header[1] = kSsErr;
  }
}
#endif

}  // extern "C"
