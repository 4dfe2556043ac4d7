// The two per-pixel sums of the warps' blending: a colour table weighed
// against the value it changes, and the mix of a new pixel with the one under
// it. The three channels of a colour pixel go through the double-precision
// arithmetic side by side where the processor allows, with the same products
// and sums in the same order as the plain forms, so the bytes are the same.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace rovane {

// Each channel of p becomes trunc(q (1 - w) + p w + 0.5).
template <int C>
inline void MixPixel(uint8_t* p, const uint8_t* q, double w) {
  for (int c = 0; c < C; ++c) p[c] = static_cast<uint8_t>(q[c] * (1.0 - w) + p[c] * w + 0.5);
}

// Each channel v of p whose table value t = table[c][v] differs from it and
// whose table is not the identity becomes trunc(min(255, t wTable + v wValue)).
template <int C>
inline void WeighTables(uint8_t* p, const uint8_t* const* table, const bool* identity, double wTable, double wValue) {
  for (int c = 0; c < C; ++c) {
    if (identity[c]) continue;
    const int v = p[c], t = table[c][v];
    if (t == v) continue;
    p[c] = static_cast<uint8_t>(std::min(255.0, t * wTable + v * wValue));
  }
}

#if defined(__SSE2__) && defined(__x86_64__)
namespace pixelmix {

// Three bytes as the int32 lanes 0..2 (lane 3 zero).
inline __m128i Lanes(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(p[0] | (p[1] << 8) | (p[2] << 16));
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
}

// Lanes 0 and 1 of an int32 vector, and lane 2, as doubles.
inline __m128d Low(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d High(__m128i v) { return _mm_cvtepi32_pd(_mm_srli_si128(v, 8)); }

}  // namespace pixelmix

template <>
inline void MixPixel<3>(uint8_t* p, const uint8_t* q, double w) {
  using namespace pixelmix;
  const __m128d keep = _mm_set1_pd(1.0 - w), take = _mm_set1_pd(w), half = _mm_set1_pd(0.5);
  const __m128i qi = Lanes(q), pi = Lanes(p);
  const __m128d r01 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(Low(qi), keep), _mm_mul_pd(Low(pi), take)), half);
  const __m128d r2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(High(qi), keep), _mm_mul_pd(High(pi), take)), half);
  // Every lane holds 0 .. 255.5: truncated it is the byte.
  const __m128i i01 = _mm_cvttpd_epi32(r01), i2 = _mm_cvttpd_epi32(r2);
  p[0] = static_cast<uint8_t>(_mm_cvtsi128_si32(i01));
  p[1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(i01, 4)));
  p[2] = static_cast<uint8_t>(_mm_cvtsi128_si32(i2));
}

template <>
inline void WeighTables<3>(uint8_t* p, const uint8_t* const* table, const bool* identity, double wTable,
                           double wValue) {
  using namespace pixelmix;
  const uint8_t t[3] = {table[0][p[0]], table[1][p[1]], table[2][p[2]]};
  const bool change[3] = {!identity[0] && t[0] != p[0], !identity[1] && t[1] != p[1], !identity[2] && t[2] != p[2]};
  if (!(change[0] || change[1] || change[2])) return;
  const __m128d wt = _mm_set1_pd(wTable), wv = _mm_set1_pd(wValue), top = _mm_set1_pd(255.0);
  const __m128i ti = Lanes(t), vi = Lanes(p);
  // min(255, x) as std::min gives it: x where x < 255, else 255.
  const __m128d s01 = _mm_add_pd(_mm_mul_pd(Low(ti), wt), _mm_mul_pd(Low(vi), wv));
  const __m128d s2 = _mm_add_pd(_mm_mul_pd(High(ti), wt), _mm_mul_pd(High(vi), wv));
  const __m128i i01 = _mm_cvttpd_epi32(_mm_min_pd(s01, top)), i2 = _mm_cvttpd_epi32(_mm_min_pd(s2, top));
  const uint8_t r[3] = {static_cast<uint8_t>(_mm_cvtsi128_si32(i01)),
                        static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(i01, 4))),
                        static_cast<uint8_t>(_mm_cvtsi128_si32(i2))};
  for (int c = 0; c < 3; ++c)
    if (change[c]) p[c] = r[c];
}
#endif

}  // namespace rovane
