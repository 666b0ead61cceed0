// Reading whole files that the command line names (code texts, scripted input) with a
// reason a user can act on when it cannot be done: a missing file, a folder, a device or
// pipe, a file too large, or an error of the system.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// Why a path cannot be read as a regular file ("" when it can): "no such file", "it is a
// folder", "it is not a regular file", or the system's error text.
std::string RegularFileProblem(const std::string& path);

// Opens a regular file for reading (without blocking, so that a named pipe cannot stall
// the caller before it is refused) and tells its size. -1 with the reason otherwise; the
// caller closes the descriptor.
int OpenRegularFile(const std::string& path, uint64_t& size, std::string* reason);

// Reads exactly n bytes at offset into out; false on an error or a short file.
bool ReadAt(int fd, uint64_t offset, void* out, size_t n);

// Reads a regular file of at most max_bytes whole into out. False with the reason (as
// above, or "larger than N bytes") in *reason.
bool ReadRegularFile(const std::string& path, std::string& out, std::string* reason,
                     uint64_t max_bytes = uint64_t(1) << 30);

}  // namespace kv
