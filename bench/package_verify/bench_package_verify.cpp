// How much the start-up check of the package costs over merely reading it.
//
// Builds a packaged updater of a little over 256 MB in a temporary file,
// then in one run measures, several times each, taking the best:
//   (a) reading the whole file into memory;
//   (b) the full check: reading it whole with the word sum, walking the
//       chain and loading the image table (VerifyPackage);
// and prints "verify_vs_read_ratio: X" (time of b / time of a).
//
// Usage: bench_package_verify [repetitions]   (default 7)
// Build it optimised (CMAKE_BUILD_TYPE=Release or RelWithDebInfo).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/stdio_file.h"

namespace {

using odflash::ImageEntry;
using odflash::PackageCheck;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kImageSize = 4u << 20;  // 4 MiB
constexpr int kImageCount = 64;            // 256 MiB of images
constexpr size_t kStubSize = 700 * 1024;

// Removes the temporary package however the program ends its main.
class TemporaryPath {
 public:
  TemporaryPath() {
    std::string pattern = (std::filesystem::temp_directory_path() / "odflash-bench-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
      close(fd);
      path_ = pattern;
    }
  }
  ~TemporaryPath() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<uint8_t> MakeImage(int n) {
  std::vector<uint8_t> image(kImageSize);
  uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(n + 1);
  for (size_t i = 0; i < image.size(); i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    odflash::StoreWordLE(&image[i], x);
  }
  // Half the images keep their record at 80, half behind the vendor tag.
  const bool tagged = n % 2 == 0;
  const uint32_t record = tagged ? odflash::kTaggedVersionRecordOffset
                                 : odflash::kPlainVersionRecordOffset;
  if (tagged) {
    std::copy(odflash::kVendorTag, odflash::kVendorTag + odflash::kVendorTagSize,
              image.begin() + odflash::kVendorTagOffset);
  }
  // Model "BENCH" plus five digits, version four digits: n stays below 100.
  char text[32] = {};
  std::snprintf(text + 2, sizeof(text) - 2, "BENCH%05d%04d", n % 100000, 1000 + n % 9000);
  std::copy(text, text + 16, image.begin() + record);
  return image;
}

bool WritePackage(const std::string& path, size_t* length) {
  std::vector<std::vector<uint8_t>> images;
  for (int n = 0; n < kImageCount; ++n) images.push_back(MakeImage(n));
  std::vector<uint8_t> stub(kStubSize);
  for (size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<uint8_t>(i * 131 + 7);
  std::vector<uint8_t> package;
  std::string error;
  if (!odflash::BuildPackage(stub, images, &package, &error)) {
    std::fprintf(stderr, "cannot build the package: %s\n", error.c_str());
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(package.data(), 1, package.size(), file) == package.size();
  const bool closed = std::fclose(file) == 0;
  *length = package.size();
  return written && closed;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// (a): the file read whole, nothing else.
bool TimeRead(const std::string& path, double* seconds) {
  const Clock::time_point start = Clock::now();
  odflash::StdioFile file;
  std::vector<uint8_t> data;
  const bool ok = file.Open(path) && odflash::ReadWholeFile(file, &data);
  *seconds = Seconds(Clock::now() - start);
  return ok;
}

// (b): the whole check the updater makes at start-up.
bool TimeVerify(const std::string& path, double* seconds) {
  const Clock::time_point start = Clock::now();
  odflash::StdioFile file;
  std::vector<ImageEntry> entries;
  std::string reason;
  const bool ok = file.Open(path) &&
                  odflash::VerifyPackage(file, &entries, &reason) == PackageCheck::kSound &&
                  entries.size() == static_cast<size_t>(kImageCount);
  *seconds = Seconds(Clock::now() - start);
  if (!ok) std::fprintf(stderr, "verification failed: %s\n", reason.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 7;
  if (repetitions < 1) {
    std::fprintf(stderr, "usage: %s [repetitions]\n", argv[0]);
    return 2;
  }
  TemporaryPath temp;
  size_t length = 0;
  if (temp.path().empty() || !WritePackage(temp.path(), &length)) {
    std::fprintf(stderr, "cannot write the temporary package\n");
    return 1;
  }
  std::printf("package: %zu bytes, %d images of %u bytes\n", length, kImageCount, kImageSize);

  double warm = 0;
  if (!TimeRead(temp.path(), &warm)) return 1;  // brings the file into the page cache
  double best_read = 1e9, best_verify = 1e9;
  for (int i = 0; i < repetitions; ++i) {
    double read = 0, verify = 0;
    if (!TimeRead(temp.path(), &read) || !TimeVerify(temp.path(), &verify)) return 1;
    if (read < best_read) best_read = read;
    if (verify < best_verify) best_verify = verify;
  }
  std::printf("read_best_ms: %.2f\n", best_read * 1000);
  std::printf("verify_best_ms: %.2f\n", best_verify * 1000);
  std::printf("read_mb_per_s: %.0f\n", length / best_read / 1e6);
  std::printf("verify_vs_read_ratio: %.3f\n", best_verify / best_read);
  return 0;
}
