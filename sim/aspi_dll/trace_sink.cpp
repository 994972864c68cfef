/*
 * Opens the file in append mode once, writes each line with a newline and flushes it at once; if
 * the open failed, file_ stays null and every Write does nothing.
 */
#include "sim/aspi_dll/trace_sink.h"

namespace odflash::sim {

AppendingTraceFile::AppendingTraceFile(const std::string& path) : file_(std::fopen(path.c_str(), "ab")) {}

AppendingTraceFile::~AppendingTraceFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void AppendingTraceFile::Write(const std::string& line) {
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace odflash::sim
