// odflash-pack create: stub + images -> packaged updater.
#include <cstdio>

#include "package/package_writer.h"
#include "tools/input_file.h"
#include "tools/output_file.h"
#include "tools/pack_tool.h"

namespace odflash::pack {

int RunCreate(const std::string& output, const std::string& stub_path,
              const std::vector<std::string>& image_paths) {
  // The count is checked before any file is read, so too many images are refused without touching
  // the disk.
  if (image_paths.size() > static_cast<size_t>(kMaxImages)) {
    PrintError("%lu images given: a package holds at most %d",
               static_cast<unsigned long>(image_paths.size()), kMaxImages);
    return kExitRefused;
  }
  std::string error;
  std::vector<uint8_t> stub;
  if (!ReadInputFile(stub_path, &stub, &error)) {
    PrintError("%s", error.c_str());
    // A stub that cannot be read is an I/O failure (exit 3), while an image that is read but
    // refused gives exit 1.
    return kExitIo;
  }
  std::vector<std::vector<uint8_t>> images(image_paths.size());
  for (size_t i = 0; i < image_paths.size(); ++i) {
    if (!ReadInputFile(image_paths[i], &images[i], &error)) {
      PrintError("%s", error.c_str());
      return kExitIo;
    }
    // Checked here too so that the message names the file.
    if (!CheckImageForPackage(images[i], nullptr, nullptr, &error)) {
      PrintError("image %lu (%s) refused: %s", static_cast<unsigned long>(i + 1), image_paths[i].c_str(), error.c_str());
      return kExitRefused;
    }
  }
  std::vector<uint8_t> package;
  if (!BuildPackage(stub, images, &package, &error)) {
    PrintError("refused: %s", error.c_str());
    return kExitRefused;
  }
  // The output is written only after every input has been read and accepted, so a refused input
  // leaves an existing output untouched.
  if (!WriteFileWhole(output, package.data(), package.size(), &error)) {
    PrintError("%s", error.c_str());
    return kExitIo;
  }
  std::printf("%s: %lu bytes, %lu images\n", output.c_str(),
              static_cast<unsigned long>(package.size()),
              static_cast<unsigned long>(images.size()));
  return kExitOk;
}

}  // namespace odflash::pack
