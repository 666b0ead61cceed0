// Reading WAV files into memory for the shared buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fna {

// A parsed WAV file: the sample layout and where the samples lie in the file's bytes.
struct WavInfo {
  int channels = 0;         // 1 or 2
  int bitsPerSample = 0;    // 8 (unsigned) or 16 (signed little-endian)
  uint32_t sampleRate = 0;
  size_t dataOffset = 0;    // first sample byte
  size_t dataSize = 0;      // whole frames only
};

// Checks the layout the library accepts: "RIFF", size, "WAVE", a PCM "fmt " chunk of 16
// or 18 bytes, then directly the "data" chunk. Returns an empty string on success,
// otherwise the load error text (ending in a newline). Never reads outside `bytes`.
std::string ParseWav(const std::vector<uint8_t>& bytes, WavInfo& info);

// Reads a whole file; false (errno set) when it cannot be opened or read.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes);

}  // namespace fna
