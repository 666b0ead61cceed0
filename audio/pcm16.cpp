#include "pcm16.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace fna {

namespace {

// One sample as libvorbisfile rounds and holds it: the product is made in single
// precision, rounded from double as the processor rounds (to nearest, halves to even;
// anything out of range or not a number gives the lowest integer), then held to 16 bits.
// Without SSE2 the library rounds with floor(x + 0.5), and so does this.
inline int16_t PackOne(float v) {
  const double d = double(v * 32768.f);
#if defined(__SSE2__)
  int i = _mm_cvtsd_si32(_mm_load_sd(&d));
#else
  int i = int(std::floor(d + .5));
#endif
  if (i > 32767) i = 32767;
  else if (i < -32768) i = -32768;
  return int16_t(i);
}

}  // namespace

void PackPcm16(const float* const* pcm, int channels, long frames, int16_t* out) {
  long j = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.f);
  // The vector forms round the same way (the processor's mode, to nearest) and give the
  // same lowest integer for what is out of range, which the saturating pack then holds to
  // -32768, as the scalar form does.
  if (channels == 1) {
    const float* m = pcm[0];
    for (; j + 8 <= frames; j += 8) {
      const __m128i a = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(m + j), scale));
      const __m128i b = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(m + j + 4), scale));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(a, b));
    }
    for (; j < frames; ++j) out[j] = PackOne(m[j]);
    return;
  }
  if (channels == 2) {
    const float* l = pcm[0];
    const float* r = pcm[1];
    for (; j + 4 <= frames; j += 4) {
      const __m128i a = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(l + j), scale));
      const __m128i b = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(r + j), scale));
      const __m128i lo = _mm_unpacklo_epi32(a, b);  // l0 r0 l1 r1
      const __m128i hi = _mm_unpackhi_epi32(a, b);  // l2 r2 l3 r3
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_packs_epi32(lo, hi));
    }
    for (; j < frames; ++j) {
      out[2 * j] = PackOne(l[j]);
      out[2 * j + 1] = PackOne(r[j]);
    }
    return;
  }
#endif
  for (int c = 0; c < channels; ++c)
    for (long k = j; k < frames; ++k) out[k * channels + c] = PackOne(pcm[c][k]);
}

long ReadPcm16(OggVorbis_File* vf, int16_t* out, long bytes, int* link) {
  const vorbis_info* info = ov_info(vf, -1);
  const int channels = info ? info->channels : 0;
  const long room = channels > 0 ? bytes / (2 * channels) : 0;  // whole frames that fit
  // Chained streams (whose channel count may change) and a buffer too small for one frame
  // go through ov_read itself.
  if (ov_streams(vf) != 1 || room <= 0)
    return ov_read(vf, reinterpret_cast<char*>(out), int(bytes), 0, 2, 1, link);
  float** pcm = nullptr;
  const long frames = ov_read_float(vf, &pcm, int(room), link);
  if (frames <= 0) return frames;
  PackPcm16(pcm, channels, frames, out);
  return frames * 2 * channels;
}

}  // namespace fna
