// The parts of a Windows executable's headers that signing touches, written
// out as packed structs so that every offset is checked at compile time.
// Values are read with LoadWordLE at these offsets, never by overlaying a
// struct on the file bytes, so the reader is the same on any host.
//
//   0x00  DOS header: "MZ", ..., at 0x3C the file offset of the PE header
//   e     "PE\0\0"
//   e+4   file header (20 bytes), SizeOfOptionalHeader at +16
//   e+24  optional header: Magic 0x10B (32-bit) or 0x20B (64-bit), the
//         CheckSum at +64, the directory count and the directories behind
//         the fixed part; directory 4 is the security directory, whose
//         "address" is a file offset and whose size is the certificate
//         table's length
//
// The certificate table is a list of entries, each an 8-byte header and its
// body, each padded to a multiple of 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace odflash {

#pragma pack(push, 1)

struct PeDosHeader {
  uint8_t magic[2];  // "MZ"
  uint8_t unused[58];
  uint32_t pe_header_offset;
};
static_assert(sizeof(PeDosHeader) == 64, "DOS header is 64 bytes");
static_assert(offsetof(PeDosHeader, pe_header_offset) == 0x3C, "PE offset at 0x3C");

struct PeFileHeader {
  uint8_t signature[4];  // "PE\0\0"
  uint16_t machine;
  uint16_t section_count;
  uint32_t time_stamp;
  uint32_t symbol_table_offset;
  uint32_t symbol_count;
  uint16_t optional_header_size;
  uint16_t characteristics;
};
static_assert(sizeof(PeFileHeader) == 24, "signature and file header are 24 bytes");
static_assert(offsetof(PeFileHeader, optional_header_size) == 20, "optional header size at 20");

// The fixed part of the 32-bit optional header, up to the directory count.
struct PeOptionalHeader32 {
  uint16_t magic;  // kPeMagic32
  uint8_t fields_before_checksum[62];
  uint32_t checksum;
  uint8_t fields_after_checksum[24];
  uint32_t directory_count;
};
static_assert(sizeof(PeOptionalHeader32) == 96, "32-bit fixed part is 96 bytes");
static_assert(offsetof(PeOptionalHeader32, checksum) == 64, "CheckSum at 64");
static_assert(offsetof(PeOptionalHeader32, directory_count) == 92, "directory count at 92");

// The 64-bit form: wider image base and stack and heap sizes move the
// directory count; the CheckSum stays at 64.
struct PeOptionalHeader64 {
  uint16_t magic;  // kPeMagic64
  uint8_t fields_before_checksum[62];
  uint32_t checksum;
  uint8_t fields_after_checksum[40];
  uint32_t directory_count;
};
static_assert(sizeof(PeOptionalHeader64) == 112, "64-bit fixed part is 112 bytes");
static_assert(offsetof(PeOptionalHeader64, checksum) == 64, "CheckSum at 64");
static_assert(offsetof(PeOptionalHeader64, directory_count) == 108, "directory count at 108");

struct PeDataDirectory {
  uint32_t address;  // a file offset for the security directory
  uint32_t size;
};
static_assert(sizeof(PeDataDirectory) == 8, "directory entry is 8 bytes");

struct PeCertificateHeader {
  uint32_t length;  // header and body, without the padding to 8
  uint16_t revision;
  uint16_t type;
};
static_assert(sizeof(PeCertificateHeader) == 8, "certificate header is 8 bytes");
static_assert(offsetof(PeCertificateHeader, type) == 6, "certificate type at 6");

#pragma pack(pop)

constexpr uint16_t kPeMagic32 = 0x10B;
constexpr uint16_t kPeMagic64 = 0x20B;
constexpr uint32_t kSecurityDirectoryIndex = 4;
// Entry revision 2.0, and the type of an entry that holds a PKCS#7
// SignedData structure.
constexpr uint16_t kCertificateRevision2 = 0x0200;
constexpr uint16_t kCertificateTypeSignedData = 0x0002;
// Table and entries are aligned to 8 bytes.
constexpr uint32_t kCertificateAlignment = 8;

}  // namespace odflash
