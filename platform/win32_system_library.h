// Loads a library of the system by its full path in the system directory.
// The program runs elevated on NT, and a bare name is searched in the
// program's own folder first: a file of that name beside a downloaded
// odflash.exe would run as administrator. (WNASPI32.DLL is the one library
// the program looks for by its bare name: the ASPI layer is installed by
// the drive's or the adapter's maker, not by the system.)
#pragma once

#include <windows.h>

namespace odflash {

// LoadLibraryA of <system directory>\<name>; null when the directory cannot
// be read, the path does not fit, or the library does not load.
HMODULE LoadSystemLibrary(const char* name);

}  // namespace odflash
