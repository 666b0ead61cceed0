// Opening the files a game names.
#pragma once

#include <cstdio>
#include <string>

namespace fna {

// Opens a file for binary reading. The name is tried exactly as given first; games
// written for Windows also pass names with "\" separators, a drive prefix such as "C:"
// and any letter case, so when the exact name does not open, the name is mapped the way
// the runner maps it (MapWindowsPath): "\" becomes "/", the drive prefix is dropped, bytes
// above 127 are Windows-1252 and each path component is matched without regard to letter
// case. Returns null (errno set) when no file fits.
std::FILE* OpenGameFile(const std::string& name);

}  // namespace fna
