// What one game may extract into files at start (included files and the files of extension
// packages), in all. Each such block is inflated only up to what is left of it, so a small
// game file cannot make the runner write or hold gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

inline constexpr uint64_t kDefaultExtractionLimit = uint64_t(4) << 30;

// The limit: the environment variable KVRUN_MAX_EXTRACT (bytes, or a number followed by
// K, M or G) when it holds one, else 4 GiB.
uint64_t ExtractionLimit();

// Parses a size such as "4096", "512M" or "4G"; false for anything else.
bool ParseByteSize(const std::string& text, uint64_t& out);

// What is left of the limit while one game is read; Take charges a block that was read.
class ExtractionAllowance {
 public:
  ExtractionAllowance() : left_(ExtractionLimit()) {}
  explicit ExtractionAllowance(uint64_t limit) : left_(limit) {}
  size_t Left() const { return left_ > SIZE_MAX ? SIZE_MAX : size_t(left_); }
  void Take(uint64_t bytes) { left_ = bytes >= left_ ? 0 : left_ - bytes; }

 private:
  uint64_t left_;
};

}  // namespace kv
