/*
 * Turns the environment and the DLL's own path into the layer's file names: each unset variable
 * falls back to a default name in the DLL's folder, using FolderOf and JoinPath. A drive's state
 * file is its own state= name, resolved against the description's folder when relative, or else a
 * name built from the drive's address in the state folder.
 */
#include "sim/aspi_dll/layer_paths.h"

namespace odflash::sim {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t last = path.find_last_of("\\/");
  if (last != std::string::npos) return path.substr(0, last + 1);
  // "C:name" names a file in the current folder of drive C.
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return std::string();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  // A bare drive prefix is joined with no separator, so "C:" and "x.txt" give "C:x.txt", relative
  // to drive C's current folder.
  if (IsSeparator(last) || (folder.size() == 2 && last == ':')) return folder + name;
  // Keep to the separator the folder already uses; Windows takes both.
  const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
  return folder + separator + name;
}

bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 2 && path[1] == ':';
}

LayerPaths ResolveLayerPaths(const LayerEnvironment& environment) {
  const std::string beside = FolderOf(environment.module_path);
  LayerPaths paths;
  paths.description =
      environment.drives.empty() ? JoinPath(beside, kDefaultDescriptionName) : environment.drives;
  paths.trace = environment.trace.empty() ? JoinPath(beside, kDefaultTraceName) : environment.trace;
  // With no module path the folder is empty and JoinPath returns the bare name, so the files land
  // in the current folder.
  paths.state_dir = environment.state_dir.empty() ? beside : environment.state_dir;
  return paths;
}

std::string DriveStatePath(const LayerPaths& paths, const DriveSetup& drive) {
  if (!drive.state_file.empty()) {
    if (IsAbsolutePath(drive.state_file)) return drive.state_file;
    return JoinPath(FolderOf(paths.description), drive.state_file);
  }
  // Adapter 1, target 3, lun 0 gives odflash-drive-1-3.state; lun 2 gives
  // odflash-drive-1-3-2.state.
  std::string name = "odflash-drive-" + std::to_string(drive.adapter) + "-" + std::to_string(drive.target);
  if (drive.lun != 0) name += "-" + std::to_string(drive.lun);
  return JoinPath(paths.state_dir, name + ".state");
}

}  // namespace odflash::sim
