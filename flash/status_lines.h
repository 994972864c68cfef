// The status lines the flash engine shows while it works, word for word as
// the users (and support staff reading screenshots) know them.
#pragma once

#include <cstdint>
#include <string>

namespace odflash {

// A chunk has been descrambled, before its first write.
std::string WriteLine(uint32_t offset, int retries);
// A write of the chunk succeeded (the first and every retried one).
std::string ReadLine(uint32_t offset, int retries);
// The chunk compared equal.
std::string CompareLine(uint32_t offset, uint32_t length, int retries);
// The whole image is verified, before the update order.
std::string TransferLine(int retries);
// The update order succeeded.
std::string FinishLine();

}  // namespace odflash
