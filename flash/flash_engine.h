// The flash engine: puts one image of the package into the selected drive.
//
// The image chosen by its version text is streamed in 1024-byte chunks into
// the drive's buffer, each chunk descrambled, written, read back and compared.
// Failed chunk operations are sent again, six retries in all per run. Only
// when every chunk has been written and compared equal is the update order
// sent; then the engine waits 10 seconds for the drive to program itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "flash/progress_sink.h"
#include "package/package_format.h"
#include "platform/kernel_port.h"
#include "platform/readable_file.h"
#include "scsi/scsi_transport.h"

namespace odflash {

// Result of FlashImage: the stage that failed.
constexpr uint8_t FLASH_OK = 0;
constexpr uint8_t FLASH_COMPARE_ERROR = 1;  // read-back differed, retries used up
constexpr uint8_t FLASH_WRITE_ERROR = 2;    // buffer write failed, retries used up;
                                            // also a failed or short package read
constexpr uint8_t FLASH_READ_ERROR = 3;     // buffer read failed, retries used up
constexpr uint8_t FLASH_UPDATE_ERROR = 4;   // the update order failed (never retried)
constexpr uint8_t FLASH_ALIGN_ERROR = 5;    // image size not a multiple of 4
constexpr uint8_t FLASH_IMAGE_NOT_FOUND = 6;  // no table entry has the chosen version
constexpr uint8_t FLASH_EMPTY_IMAGE = 7;      // the chosen image has size 0

constexpr uint32_t kFlashChunkSize = 1024;
constexpr int kFlashMaxRetries = 6;  // per run, shared by all chunks
constexpr uint32_t kUpdateWaitMs = 10000;
constexpr int kDefaultProgressRange = 120;
// The first argument that selects update mode 0x40 (compared case-sensitively).
constexpr char kMode4kArgument[] = "/4k";

// What the engine uses of the application object: its inputs, its view of
// the progress window and the state it leaves behind.
struct FlashContext {
  FlashContext(ReadableFile& package_file, CommandExecutor& executor, Kernel& kernel)
      : m_PackageFile(package_file), executor(executor), kernel(kernel) {}

  // The image table (m_nImages entries in use) and the version to flash.
  const ImageEntry* m_Images = nullptr;
  int m_nImages = 0;
  std::string m_strNewVersion;

  // The open package; the engine seeks and reads it.
  ReadableFile& m_PackageFile;
  // The device layer, with the drive already selected.
  CommandExecutor& executor;
  // For the 10-second wait after the update order.
  Kernel& kernel;

  // The progress window's status line and bar; null when there is none.
  ProgressSink* m_pProgress = nullptr;

  // The first command-line argument after the program name, when there is one.
  std::optional<std::string> firstArgument;

  // The last status line formatted (only while a progress window exists).
  std::string m_strStatus;
  // Bar position accumulated over the transfer; the engine only adds to it.
  double m_dProgress = 0.0;
  // Full range of the bar.
  int m_nProgressRange = kDefaultProgressRange;
};

// Flashes the first entry of the table whose version text equals
// m_strNewVersion into the selected drive and returns one of the FLASH_*
// codes.
uint8_t FlashImage(FlashContext& context);

}  // namespace odflash
