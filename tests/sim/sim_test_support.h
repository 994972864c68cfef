// Command bytes as the updater sends them, built here independently of the
// device layer so that the drive model is checked against the byte layout
// itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

#include "sim/virtual_drive.h"

namespace odflash::sim::test {

// A scratch file path of this test alone: ctest runs the cases of one binary,
// and the sanitizer builds, side by side in separate processes.
inline std::string ScratchPath(const std::string& stem) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return ::testing::TempDir() + "odflash_" + std::to_string(::getpid()) + "_" + name + "_" + stem;
}

using Cdb = std::array<uint8_t, 12>;

inline Cdb InquiryCdb(uint8_t allocation) { return Cdb{0x12, 0, 0, 0, allocation, 0, 0, 0, 0, 0, 0, 0}; }

inline Cdb VendorCdb(uint8_t sub, uint32_t offset, uint8_t mode, uint32_t length, uint8_t byte1 = 0x6C) {
  return Cdb{0x33,
             byte1,
             sub,
             static_cast<uint8_t>(offset >> 16),
             static_cast<uint8_t>(offset >> 8),
             static_cast<uint8_t>(offset),
             mode,
             static_cast<uint8_t>(length >> 8),
             static_cast<uint8_t>(length),
             0x56,
             0x54,
             0x58};
}

inline Cdb VendorInfoCdb(uint8_t length, uint8_t byte1 = 0x6C) {
  return Cdb{0x33, byte1, 0xF0, 0, 0, 0, 0, 0, length, 0, 0, 0};
}

inline Cdb WriteCdb(uint32_t offset, uint32_t length, uint8_t mode = 0) {
  return VendorCdb(0xF1, offset, mode, length);
}
inline Cdb ReadCdb(uint32_t offset, uint32_t length, uint8_t mode = 0) {
  return VendorCdb(0xF2, offset, mode, length);
}
inline Cdb UpdateCdb(uint8_t mode = 0x80) { return VendorCdb(0xF1, 0, mode, 0); }

inline DriveIdentity SampleIdentity() {
  return DriveIdentity{"VENDOR", "CD-RW XYZ", "1.00", "K52R-T", "115K"};
}

// Bytes that differ from chunk to chunk and within a chunk.
inline std::vector<uint8_t> Pattern(uint32_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed * 13 + 1) & 0xFF);
  return bytes;
}

inline CommandResult Write(VirtualDrive& drive, uint32_t offset, std::vector<uint8_t> bytes) {
  const Cdb cdb = WriteCdb(offset, static_cast<uint32_t>(bytes.size()));
  return drive.Execute(cdb.data(), DataDirection::kOut, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline CommandResult Read(VirtualDrive& drive, uint32_t offset, std::vector<uint8_t>* bytes) {
  const Cdb cdb = ReadCdb(offset, static_cast<uint32_t>(bytes->size()));
  return drive.Execute(cdb.data(), DataDirection::kIn, bytes->data(), static_cast<uint32_t>(bytes->size()));
}

inline CommandResult Update(VirtualDrive& drive, uint8_t mode = 0x80) {
  const Cdb cdb = UpdateCdb(mode);
  return drive.Execute(cdb.data(), DataDirection::kNone, nullptr, 0);
}

// An image whose version record at offset 80 carries `text` (at most 14
// characters, the rest of the record zero).
inline std::vector<uint8_t> ImageWithRecordAt80(uint32_t size, const std::string& text) {
  std::vector<uint8_t> image = Pattern(size, 99);
  for (int i = 0; i < 16; ++i) image[80 + i] = 0;
  for (size_t i = 0; i < text.size() && i < 14; ++i) image[82 + i] = static_cast<uint8_t>(text[i]);
  return image;
}

}  // namespace odflash::sim::test
