// The five builders: the whole request block each one hands to the
// executor, and its time-out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scsi/drive_commands.h"
#include "tests/scsi/packed_field.h"

namespace odflash {
namespace {

using testing::Field;

// Keeps a copy of every request instead of running it.
class RecordingExecutor : public CommandExecutor {
 public:
  // Stores a copy of the request and its time-out, then returns the preset result without changing
  // the request or moving any data.
  int ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) override {
    requests.push_back(request);
    timeouts.push_back(timeout_ms);
    return result;
  }
  std::vector<SRB_ExecSCSICmd> requests;
  std::vector<uint32_t> timeouts;
  // The value handed back to the builder, 1 unless a test sets it.
  int result = 1;
};

// Only this buffer's address is compared; the recording executor never reads or writes it,
// whatever length a case names.
uint8_t g_buffer[4];

struct BuilderCase {
  std::string name;
  std::function<int(CommandExecutor&)> build;
  // CDBByte holds 16 bytes; only the first 12 are given here, and the rest are expected to be
  // zero.
  std::vector<uint8_t> cdb;  // the 12 bytes; 12-15 must stay 0
  // In these cases 0x48 goes with reads, 0x50 with data-out writes and 0x40 with update orders
  // that have no data phase.
  uint8_t flags;
  uint32_t buf_len;
  bool buffer_passed;  // else a null buffer pointer
  uint32_t timeout_ms;
};

// Worked cases: offset 0x012400 goes into bytes 3 to 5 as 01 24 00 and length 1024 into bytes 7
// and 8 as 04 00. Offset 0xFF123456 loses its top byte. Length 0x10000 goes as 0 in both the CDB
// and the buffer length. Read length 0x12345 becomes 0x2345.
std::vector<BuilderCase> Cases() {
  return {
      {"InquiryOf56", [](CommandExecutor& e) { return InquiryCommand(e, g_buffer, 56); },
       {0x12, 0, 0, 0, 0x38, 0, 0, 0, 0, 0, 0, 0}, 0x48, 56, true, 1000},
      {"InquiryLengthKeepsBits0To7InTheCdb",
       [](CommandExecutor& e) { return InquiryCommand(e, g_buffer, 0x1FF); },
       {0x12, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}, 0x48, 0x1FF, true, 1000},
      {"VendorInfoOf16", [](CommandExecutor& e) { return ReadVendorInfoCommand(e, g_buffer, 16); },
       {0x33, 0x6C, 0xF0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}, 0x48, 16, true, 10000},
      {"VendorInfoOf256TransfersNothing",
       [](CommandExecutor& e) { return ReadVendorInfoCommand(e, g_buffer, 256); },
       {0x33, 0x6C, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x48, 0, true, 10000},
      {"WriteChunk",
       [](CommandExecutor& e) { return WriteBufferCommand(e, g_buffer, 0x012400, 1024, 0); },
       {0x33, 0x6C, 0xF1, 0x01, 0x24, 0x00, 0, 0x04, 0x00, 'V', 'T', 'X'}, 0x50, 1024, true, 30000},
      {"WriteOffsetLosesBits24To31",
       [](CommandExecutor& e) { return WriteBufferCommand(e, g_buffer, 0xFF123456, 4, 0); },
       {0x33, 0x6C, 0xF1, 0x12, 0x34, 0x56, 0, 0, 4, 'V', 'T', 'X'}, 0x50, 4, true, 30000},
      {"WriteLength10000GoesAsZero",
       [](CommandExecutor& e) { return WriteBufferCommand(e, g_buffer, 0, 0x10000, 0); },
       {0x33, 0x6C, 0xF1, 0, 0, 0, 0, 0, 0, 'V', 'T', 'X'}, 0x50, 0, true, 30000},
      {"UpdateOrderHasNoDataPhase",
       [](CommandExecutor& e) { return WriteBufferCommand(e, g_buffer, 0, 0, 0x80); },
       {0x33, 0x6C, 0xF1, 0, 0, 0, 0x80, 0, 0, 'V', 'T', 'X'}, 0x40, 0, false, 30000},
      {"UpdateOrder4kKeepsTheLengthField",
       [](CommandExecutor& e) { return WriteBufferCommand(e, g_buffer, 0x10, 0x1234, 0x40); },
       {0x33, 0x6C, 0xF1, 0, 0, 0x10, 0x40, 0x12, 0x34, 'V', 'T', 'X'}, 0x40, 0x1234, false, 30000},
      {"Mode81IsDataOut",
       [](CommandExecutor& e) { return WriteBufferCommand(e, g_buffer, 0, 4, 0x81); },
       {0x33, 0x6C, 0xF1, 0, 0, 0, 0x81, 0, 4, 'V', 'T', 'X'}, 0x50, 4, true, 30000},
      {"ReadChunk",
       [](CommandExecutor& e) { return ReadBufferCommand(e, g_buffer, 0x0FFC00, 1024, 0); },
       {0x33, 0x6C, 0xF2, 0x0F, 0xFC, 0x00, 0, 0x04, 0x00, 'V', 'T', 'X'}, 0x48, 1024, true, 30000},
      {"ReadIsDataInForEveryMode",
       [](CommandExecutor& e) { return ReadBufferCommand(e, g_buffer, 0xAB000000, 0x12345, 0x80); },
       {0x33, 0x6C, 0xF2, 0, 0, 0, 0x80, 0x23, 0x45, 'V', 'T', 'X'}, 0x48, 0x2345, true, 30000},
  };
}

// For each case there must be exactly one request, with its time-out, its 16 CDB bytes, flags,
// length and pointer, and then the whole block is compared byte for byte with a zeroed template.
TEST(DriveCommandsTest, EachBuilderFillsExactlyItsFields) {
  for (const BuilderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    RecordingExecutor exec;
    EXPECT_EQ(c.build(exec), 1);
    ASSERT_EQ(exec.requests.size(), 1u);
    EXPECT_EQ(exec.timeouts[0], c.timeout_ms);

    SRB_ExecSCSICmd expected;
    // Zeroing first makes the padding bytes equal too, which the final whole-block memcmp needs.
    std::memset(&expected, 0, sizeof expected);
    std::memcpy(expected.CDBByte, c.cdb.data(), 12);
    expected.SRB_Flags = c.flags;
    expected.SRB_BufLen = c.buf_len;
    expected.SRB_BufPointer = c.buffer_passed ? g_buffer : nullptr;
    const SRB_ExecSCSICmd& got = exec.requests[0];
    EXPECT_EQ(std::vector<uint8_t>(got.CDBByte, got.CDBByte + 16),
              std::vector<uint8_t>(expected.CDBByte, expected.CDBByte + 16));
    EXPECT_EQ(got.SRB_Flags, c.flags);
    EXPECT_EQ(Field(got.SRB_BufLen), c.buf_len);
    EXPECT_EQ(Field(got.SRB_BufPointer), Field(expected.SRB_BufPointer));
    // Everything else stays zero for the executor to fill.
    EXPECT_EQ(0, std::memcmp(&got, &expected, sizeof got));
  }
}

// With the executor returning 0, every builder must also return 0, so each builder passes on the
// executor's result as it is.
TEST(DriveCommandsTest, BuildersReturnTheExecutorsResult) {
  for (const BuilderCase& c : Cases()) {
    RecordingExecutor exec;
    exec.result = 0;
    EXPECT_EQ(c.build(exec), 0) << c.name;
  }
}

}  // namespace
}  // namespace odflash
