// File-system helpers of the files module, exposed for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::files {

inline constexpr int32_t kAttrReadOnly = 1;
inline constexpr int32_t kAttrHidden = 2;
inline constexpr int32_t kAttrSysFile = 4;
inline constexpr int32_t kAttrVolumeId = 8;
inline constexpr int32_t kAttrDirectory = 16;
inline constexpr int32_t kAttrArchive = 32;

// File-name parts by the Windows rules ("\" and ":" separate).
std::string FileNameName(std::string_view f);
std::string FileNamePath(std::string_view f);
std::string FileNameDir(std::string_view f);
std::string FileNameDrive(std::string_view f);
std::string FileNameExt(std::string_view f);
std::string FileNameChangeExt(std::string_view f, std::string_view ext);

// The Windows attribute bits of a Linux path (`name` is its last component); -1 when
// the file cannot be examined.
int32_t AttributesOf(const std::string& linux_path, const std::string& name);
// Windows wildcard match ("*", "?"), without regard to letter case; "*.*" matches all.
bool MaskMatches(std::string_view mask, std::string_view name);
// The names (without folder) that a search for `mask` with attribute set `attr` finds,
// in alphabetical order.
std::vector<std::string> FindFiles(const std::string& mask, int32_t attr);

// Copy, replacing the target whole or not at all. Move never replaces an existing
// target; across file systems it copies and removes the original.
bool CopyFile(const std::string& from, const std::string& to);
bool MoveFile(const std::string& from, const std::string& to);

}  // namespace kv::files
