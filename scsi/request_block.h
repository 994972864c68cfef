// Fixed byte layouts of the requests the device layer exchanges with the ASPI
// layer and with the system's SCSI pass-through driver. Written from our own
// tables; on the 32-bit Windows build every offset and size below is checked
// at compile time. On a 64-bit native build the pointer fields are wider, so
// only the field order (not the byte offsets) carries over there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace odflash {

// ASPI command codes (SRB_Cmd).
constexpr uint8_t kScHaInquiry = 0x00;
constexpr uint8_t kScGetDevType = 0x01;
constexpr uint8_t kScExecScsiCmd = 0x02;
constexpr uint8_t kScAbortSrb = 0x03;

// ASPI status values (SRB_Status and GetASPI32SupportInfo bits 8-15).
constexpr uint8_t kSsPending = 0x00;
constexpr uint8_t kSsComp = 0x01;
constexpr uint8_t kSsAborted = 0x02;
constexpr uint8_t kSsErr = 0x04;
constexpr uint8_t kSsNoAdapters = 0xE8;

// SRB_Flags bits.
constexpr uint8_t kSrbDirIn = 0x08;
constexpr uint8_t kSrbDirOut = 0x10;
constexpr uint8_t kSrbEventNotify = 0x40;

constexpr uint8_t kDtypeCdrom = 0x05;

constexpr uint8_t kSenseLen = 128;
constexpr uint8_t kCdbLen = 12;

#pragma pack(push, 1)

// One SCSI command, in the ASPI execute-request layout. Both back ends take
// it; pass-through translates it into a PassThroughRecord on every call.
struct SRB_ExecSCSICmd {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;
  uint8_t* SRB_BufPointer;
  uint8_t SRB_SenseLen;
  uint8_t SRB_CDBLen;
  uint8_t SRB_HaStat;
  uint8_t SRB_TargStat;
  void* SRB_PostProc;  // event handle signalled on completion
  uint8_t SRB_Rsvd2[20];
  uint8_t CDBByte[16];
  uint8_t SenseArea[kSenseLen + 2];  // fixed-format sense: ASC at [12], ASCQ at [13]
};

struct SRB_HAInquiry {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;
  uint8_t HA_SCSI_ID;
  uint8_t HA_ManagerId[16];
  uint8_t HA_Identifier[16];
  uint8_t HA_Unique[16];
  uint16_t HA_Rsvd1;
};

struct SRB_GDEVBlock {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint8_t SRB_DeviceType;
  uint8_t SRB_Rsvd1;
};

// Asks the layer to give up an execute request it has not completed.
struct SRB_Abort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
};

// The system's direct pass-through record followed by room for sense data;
// handed to DeviceIoControl as both input and output buffer.
struct PassThroughRecord {
  uint16_t Length;  // 44: the record without the sense room
  uint8_t ScsiStatus;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t CdbLength;
  uint8_t SenseInfoLength;
  uint8_t DataIn;  // 1 in (or no data), 0 out
  uint8_t Align1[3];
  uint32_t DataTransferLength;
  uint32_t TimeOutValue;  // seconds
  void* DataBuffer;
  uint32_t SenseInfoOffset;  // 48
  uint8_t Cdb[16];
  uint8_t Align2[4];
  uint8_t Sense[32];  // fixed-format sense: ASC at [12], ASCQ at [13]
};

#pragma pack(pop)

constexpr uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
constexpr uint8_t kScsiIoctlDataOut = 0;
constexpr uint8_t kScsiIoctlDataIn = 1;
constexpr uint8_t kScsiStatusGood = 0;
constexpr uint8_t kScsiStatusCheckCondition = 2;

static_assert(sizeof(SRB_GDEVBlock) == 12, "SRB_GDEVBlock is 12 bytes");
static_assert(sizeof(SRB_HAInquiry) == 60, "SRB_HAInquiry is 60 bytes");
static_assert(offsetof(SRB_GDEVBlock, SRB_Target) == 8, "target at 8");
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10, "device type at 10");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12, "buffer length at 12");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16, "buffer pointer at 16");

#if UINTPTR_MAX == 0xFFFFFFFFu
// The layouts the 32-bit Windows program exchanges with the system.
static_assert(sizeof(SRB_ExecSCSICmd) == 194, "SRB_ExecSCSICmd is 194 bytes");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20, "sense length at 20");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_CDBLen) == 21, "CDB length at 21");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24, "post proc at 24");
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 48, "CDB at 48");
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 64, "sense at 64");
static_assert(sizeof(SRB_Abort) == 12, "SRB_Abort is 12 bytes");
static_assert(sizeof(PassThroughRecord) == 80, "pass-through record is 80 bytes");
static_assert(offsetof(PassThroughRecord, DataTransferLength) == 12, "transfer length at 12");
static_assert(offsetof(PassThroughRecord, TimeOutValue) == 16, "time-out at 16");
static_assert(offsetof(PassThroughRecord, DataBuffer) == 20, "data buffer at 20");
static_assert(offsetof(PassThroughRecord, SenseInfoOffset) == 24, "sense offset at 24");
static_assert(offsetof(PassThroughRecord, Cdb) == 28, "CDB at 28");
static_assert(offsetof(PassThroughRecord, Sense) == 48, "sense at 48");
#endif

// Sense bytes 12 and 13 of fixed-format sense: ASC and ASCQ.
constexpr size_t kSenseAscIndex = 12;
constexpr size_t kSenseAscqIndex = 13;

}  // namespace odflash
