// Signed packages for tests: a small but well-formed 32-bit executable stub
// built from the header structs, and a throw-away signer (a self-signed
// certificate made with openssl) that signs files with osslsigncode, as a
// drive maker signs its updater.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "package/pe_layout.h"

namespace odflash::test {

constexpr uint32_t kStubPeOffset = 0x40;
constexpr uint32_t kStubOptionalOffset = kStubPeOffset + sizeof(PeFileHeader);
constexpr uint32_t kStubChecksumOffset = kStubOptionalOffset + offsetof(PeOptionalHeader32, checksum);
constexpr uint32_t kStubSecurityEntryOffset =
    kStubOptionalOffset + sizeof(PeOptionalHeader32) + kSecurityDirectoryIndex * sizeof(PeDataDirectory);
constexpr uint32_t kStubDirectoryCount = 16;
constexpr uint32_t kStubSize = 0x200;

inline void StoreHalfLE(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// A 32-bit executable with no sections, headers only (0x200 bytes): enough
// for a signing tool and for the signature reader. `checksum` goes into the
// CheckSum field.
inline std::vector<uint8_t> MakePeStub(uint32_t checksum = 0x0000CED8u) {
  std::vector<uint8_t> stub(kStubSize, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  StoreWordLE(&stub[offsetof(PeDosHeader, pe_header_offset)], kStubPeOffset);
  std::memcpy(&stub[kStubPeOffset], "PE\0\0", 4);
  StoreHalfLE(&stub[kStubPeOffset + offsetof(PeFileHeader, machine)], 0x14C);  // i386
  StoreHalfLE(&stub[kStubPeOffset + offsetof(PeFileHeader, optional_header_size)],
              sizeof(PeOptionalHeader32) + kStubDirectoryCount * sizeof(PeDataDirectory));
  StoreHalfLE(&stub[kStubPeOffset + offsetof(PeFileHeader, characteristics)], 0x102);
  uint8_t* opt = &stub[kStubOptionalOffset];
  StoreHalfLE(opt, kPeMagic32);
  // Section and file alignment, image size, header size (fields of the
  // fixed part between the magic and the CheckSum).
  StoreWordLE(opt + 32, 0x1000);
  StoreWordLE(opt + 36, 0x200);
  StoreWordLE(opt + 56, 0x1000);
  StoreWordLE(opt + 60, kStubSize);
  StoreWordLE(opt + offsetof(PeOptionalHeader32, checksum), checksum);
  StoreHalfLE(opt + 68, 2);  // GUI subsystem
  StoreWordLE(opt + offsetof(PeOptionalHeader32, directory_count), kStubDirectoryCount);
  return stub;
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One image byte changed (the 1000th of the first image, behind the stub and
// the terminator) and the package's adjustment word, its last word, moved by
// the change of that byte's word: the word sum holds again, so that only a
// signature can tell. `package_size` is the package's length before signing.
inline void ChangeImageByteKeepingTheSum(std::vector<uint8_t>* file, size_t package_size) {
  const size_t image_byte = kStubSize + 4 + 1000;
  const size_t word = image_byte - image_byte % 4;
  const size_t adjustment = package_size - 4;
  const uint32_t before = LoadWordLE(&(*file)[word]);
  (*file)[image_byte] ^= 0x01;
  const uint32_t after = LoadWordLE(&(*file)[word]);
  StoreWordLE(&(*file)[adjustment], LoadWordLE(&(*file)[adjustment]) - (after - before));
}

// A folder with a throw-away key and self-signed certificate. Sign() runs
// osslsigncode on a copy of the bytes and returns the signed file (empty
// when signing failed; *log then says why).
class TestSigner {
 public:
  TestSigner() {
    std::string pattern = (std::filesystem::temp_directory_path() / "odflash-sign-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    ready_ = Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                 "-days 2 -subj '/CN=odflash test signer'");
  }
  ~TestSigner() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  bool ready() const { return ready_; }

  std::vector<uint8_t> Sign(const std::vector<uint8_t>& unsigned_bytes, const std::string& hash,
                            std::string* log) {
    WriteFileBytes(dir_ / "in.exe", unsigned_bytes);
    std::filesystem::remove(dir_ / "out.exe");
    if (!Run("osslsigncode sign -certs cert.pem -key key.pem -h " + hash +
             " -in in.exe -out out.exe")) {
      *log = ReadText(dir_ / "log.txt");
      return {};
    }
    return ReadFileBytes(dir_ / "out.exe");
  }

 private:
  bool Run(const std::string& command) {
    const std::string full = "cd '" + dir_.string() + "' && " + command + " >log.txt 2>&1";
    const int status = std::system(full.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  static std::string ReadText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  std::filesystem::path dir_;
  bool ready_ = false;
};

}  // namespace odflash::test
