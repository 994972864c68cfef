#include "flash/flash_engine.h"

#include <cstring>
#include <memory>
#include <new>

#include "flash/progress_arithmetic.h"
#include "flash/status_lines.h"
#include "scsi/drive_commands.h"

namespace odflash {

namespace {

// The three working buffers of one run: the chunk as stored in the package,
// the descrambled chunk that is sent, and what the drive sends back. Released
// on every way out of the run.
class ChunkBuffers {
 public:
  ChunkBuffers()
      : file_(new (std::nothrow) uint8_t[kFlashChunkSize]()),
        transfer_(new (std::nothrow) uint8_t[kFlashChunkSize]()),
        read_back_(new (std::nothrow) uint8_t[kFlashChunkSize]()) {}

  bool Allocated() const { return file_ && transfer_ && read_back_; }
  uint8_t* file() { return file_.get(); }
  uint8_t* transfer() { return transfer_.get(); }
  uint8_t* read_back() { return read_back_.get(); }

 private:
  std::unique_ptr<uint8_t[]> file_;
  std::unique_ptr<uint8_t[]> transfer_;
  std::unique_ptr<uint8_t[]> read_back_;
};

// One run of the engine over the entry it has chosen.
class FlashRun {
 public:
  FlashRun(FlashContext& context, ChunkBuffers& buffers) : c_(context), buffers_(buffers) {}

  uint8_t Flash(const ImageEntry& image) {
    // An empty image would go straight to the update order with nothing
    // transferred: it is as damaged as any other broken package.
    if (image.dwSize == 0) return FLASH_EMPTY_IMAGE;

    const double share = ChunkShare(c_.m_nProgressRange, image.dwSize, kFlashChunkSize);
    // A package that cannot be read ends the run at the write stage, before
    // anything of this image is sent, and never with an update order.
    if (!c_.m_PackageFile.Seek(image.dwOffset)) return FLASH_WRITE_ERROR;

    uint16_t chunk_length = kFlashChunkSize;  // only ever lowered, for the last chunk
    uint32_t offset = 0;
    uint32_t remaining = image.dwSize;
    while (remaining > 0) {
      uint32_t got = 0;
      const bool read = c_.m_PackageFile.Read(buffers_.file(), kFlashChunkSize, &got);
      if (remaining < chunk_length) chunk_length = static_cast<uint16_t>(remaining);
      if (!read || got < chunk_length) return FLASH_WRITE_ERROR;

      if (!Descramble(chunk_length)) return FLASH_ALIGN_ERROR;
      Status(WriteLine(offset, retries_));

      // The chunk is in transfer from its first write until it compares
      // equal: a failure in between sends it again, from the write on, as
      // long as the run's retries last.
      for (;;) {
        const uint8_t failure = SendAndVerify(offset, chunk_length);
        if (failure == FLASH_OK) break;
        const int used = retries_++;
        if (used >= kFlashMaxRetries) return failure;
      }
      Status(CompareLine(offset, chunk_length, retries_));
      Bar(BarPositionOf(c_.m_dProgress));  // the value before this chunk's share

      remaining -= chunk_length;
      offset += chunk_length;
      c_.m_dProgress += share;
    }

    const bool mode_4k = c_.firstArgument.has_value() && *c_.firstArgument == kMode4kArgument;
    Status(TransferLine(retries_));
    if (!WriteBufferCommand(c_.executor, buffers_.transfer(), 0, 0, mode_4k ? kModeUpdate4k : kModeUpdate)) {
      return FLASH_UPDATE_ERROR;  // never repeated
    }
    Bar(TwoThirdsOf(c_.m_nProgressRange));
    Status(FinishLine());
    c_.kernel.Sleep(kUpdateWaitMs);  // the drive programs itself meanwhile
    Bar(c_.m_nProgressRange);
    return FLASH_OK;
  }

 private:
  // Descrambles the chunk word by word into the transfer buffer. False when
  // its length is not a multiple of 4 (the image's size is not): such a
  // chunk is never sent.
  bool Descramble(uint32_t chunk_length) {
    for (uint32_t pos = 0; pos != chunk_length; pos += kWordSize) {
      if (pos > chunk_length) return false;
      StoreWordLE(buffers_.transfer() + pos, LoadWordLE(buffers_.file() + pos) ^ PackageKey);
    }
    return true;
  }

  // Write, read back, compare. FLASH_OK, or the code of the failing stage.
  uint8_t SendAndVerify(uint32_t offset, uint32_t length) {
    if (!WriteBufferCommand(c_.executor, buffers_.transfer(), offset, length, kModeData)) {
      return FLASH_WRITE_ERROR;
    }
    Status(ReadLine(offset, retries_));
    if (!ReadBufferCommand(c_.executor, buffers_.read_back(), offset, length, kModeData)) {
      return FLASH_READ_ERROR;
    }
    if (std::memcmp(buffers_.transfer(), buffers_.read_back(), length) != 0) {
      return FLASH_COMPARE_ERROR;
    }
    return FLASH_OK;
  }

  // Without a progress window nothing is shown, and the run is otherwise
  // the same.
  void Status(std::string text) {
    if (c_.m_pProgress == nullptr) return;
    c_.m_strStatus = std::move(text);
    c_.m_pProgress->SetStatusText(c_.m_strStatus);
  }

  void Bar(int position) {
    if (c_.m_pProgress != nullptr) c_.m_pProgress->SetBarPosition(position);
  }

  FlashContext& c_;
  ChunkBuffers& buffers_;
  int retries_ = 0;  // "recursive": retries of the whole run, never reset
};

}  // namespace

uint8_t FlashImage(FlashContext& context) {
  ChunkBuffers buffers;
  if (!buffers.Allocated()) return FLASH_WRITE_ERROR;  // nothing was sent

  if (context.m_Images != nullptr) {
    for (int j = 0; j < context.m_nImages; ++j) {
      // Only the first entry carrying the chosen version is flashed.
      if (context.m_Images[j].strVersion == context.m_strNewVersion) {
        return FlashRun(context, buffers).Flash(context.m_Images[j]);
      }
    }
  }
  // The selection always takes a version from the table, so this is a
  // broken caller; it must not look like a successful update.
  return FLASH_IMAGE_NOT_FOUND;
}

}  // namespace odflash
