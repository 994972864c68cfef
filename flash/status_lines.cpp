#include "flash/status_lines.h"

#include <cstdarg>
#include <cstdio>

namespace odflash {

namespace {

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  // The longest line is well under 100 characters.
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

}  // namespace

// "bufer" and the trailing blank of the write line are what the drive
// maker's tool has always shown.
std::string WriteLine(uint32_t offset, int retries) {
  return Format("Write data to bufer, Offset: 0x%08X, recursive = %d ", static_cast<unsigned>(offset),
                retries);
}

std::string ReadLine(uint32_t offset, int retries) {
  return Format("Read data from bufer, Offset = 0x%08X, recursive = %d", static_cast<unsigned>(offset),
                retries);
}

std::string CompareLine(uint32_t offset, uint32_t length, int retries) {
  return Format("Compare data at Offset 0X%08X length 0x%X, recursive %d", static_cast<unsigned>(offset),
                static_cast<unsigned>(length), retries);
}

std::string TransferLine(int retries) {
  return Format("Transfer data is completely, recursive = %d, Begin to update firmware ...", retries);
}

std::string FinishLine() { return "Finish update, Please wait."; }

}  // namespace odflash
