// Decoded Vorbis samples to interleaved 16-bit PCM, the form the buffers take.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>

namespace fna {

// Packs `frames` frames of `channels` float channels into interleaved 16-bit samples:
// each sample scaled by 32768, rounded to the nearest integer (halves to even), and
// held to -32768..32767, exactly as libvorbisfile's ov_read packs them. Mono and stereo
// take a vector path (SSE2), eight and four frames at a time.
void PackPcm16(const float* const* pcm, int channels, long frames, int16_t* out);

// ov_read(vf, out, bytes, little-endian, 16-bit, signed, link) with the same results
// and return values, through ov_read_float and PackPcm16. For streams of one link: a
// stream whose links change their channel count is read with ov_read itself.
long ReadPcm16(OggVorbis_File* vf, int16_t* out, long bytes, int* link);

}  // namespace fna
