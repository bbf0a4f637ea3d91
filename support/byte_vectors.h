// Byte vectors of VS_VECTOR_BYTES bytes (16 or 32), with the compilers' vector extensions, so
// that code searching bytes many at a time is written once for every processor: SSE2, AVX2
// and ARM's NEON (ASIMD) give the same operators, and only turning a comparison's bytes into
// bits differs between them.
//
// This header has no include guard on purpose: it is included inside the namespace of each
// processor level that a source builds (and, for a level above the build's own, inside that
// level's target region), with VS_VECTOR_BYTES defined, so that every function below is
// compiled for that level. On x86, 32 bytes mean AVX2 (the includer's level has it). The
// includer brings <immintrin.h> or <arm_neon.h> first.

#include <cstdint>

using Vector = unsigned char __attribute__((vector_size(VS_VECTOR_BYTES)));
constexpr int kVectorBytes = VS_VECTOR_BYTES;
static_assert(kVectorBytes == 16 || kVectorBytes == 32);

// kVectorBytes bytes from at, aligned or not.
inline Vector load(const unsigned char* at) {
  Vector v;
  __builtin_memcpy(&v, at, sizeof v);
  return v;
}

// Every byte c.
inline Vector splat(unsigned char c) { return Vector{} + c; }

// 0xFF where the bytes are equal, else 0.
inline Vector equal(Vector a, Vector b) { return reinterpret_cast<Vector>(a == b); }

// Whether every byte is 0.
inline bool allZero(Vector v) {
#if defined(__SSE2__) && VS_VECTOR_BYTES == 32
  return _mm256_testz_si256(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(v)) != 0;
#elif defined(__SSE2__)
  return _mm_movemask_epi8(_mm_cmpeq_epi8(reinterpret_cast<__m128i>(v), _mm_setzero_si128())) ==
         0xFFFF;
#elif defined(__ARM_NEON)
  return vmaxvq_u8(reinterpret_cast<uint8x16_t>(v)) == 0;
#else
  using Words = std::uint64_t __attribute__((vector_size(VS_VECTOR_BYTES)));
  const Words words = reinterpret_cast<Words>(v);
  std::uint64_t any = 0;
  for (int i = 0; i < kVectorBytes / 8; ++i) any |= words[i];
  return any == 0;
#endif
}

// Not 0 exactly when some byte is not 0, for bytes that are 0 or 0xFF (a comparison's result):
// cheaper than allZero where the answer is only gathered, not tested at once.
inline std::uint64_t someBits(Vector v) {
#if defined(__SSE2__) && VS_VECTOR_BYTES == 32
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(v)));
#elif defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(v)));
#elif defined(__ARM_NEON)
  // Four bits of each byte, in 64.
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(reinterpret_cast<uint16x8_t>(v), 4)), 0);
#else
  return allZero(v) ? 0 : 1;
#endif
}

// Bit i set when byte i of the 64 bytes parts[0], parts[1], ... is not 0; each byte is 0 or
// 0xFF (a comparison's result).
inline std::uint64_t maskBits(const Vector* parts) {
  std::uint64_t bits = 0;
#if defined(__SSE2__) && VS_VECTOR_BYTES == 32
  for (int i = 0; i < 2; ++i) {
    bits |= std::uint64_t{static_cast<std::uint32_t>(
                _mm256_movemask_epi8(reinterpret_cast<__m256i>(parts[i])))}
            << (32 * i);
  }
#elif defined(__SSE2__) && VS_VECTOR_BYTES == 16
  for (int i = 0; i < 4; ++i) {
    bits |= std::uint64_t{static_cast<std::uint32_t>(
                _mm_movemask_epi8(reinterpret_cast<__m128i>(parts[i])))}
            << (16 * i);
  }
#elif defined(__ARM_NEON) && VS_VECTOR_BYTES == 16
  // Each byte keeps the bit of its place in its group of eight; three rounds of pairwise sums
  // then gather the 64 bits.
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  auto weighed = [&](int i) { return vandq_u8(reinterpret_cast<uint8x16_t>(parts[i]), weights); };
  const uint8x16_t low = vpaddq_u8(weighed(0), weighed(1));
  const uint8x16_t high = vpaddq_u8(weighed(2), weighed(3));
  const uint8x16_t both = vpaddq_u8(low, high);
  bits = vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(both, both)), 0);
#else
  for (int i = 0; i < 64; ++i)
    bits |= std::uint64_t{parts[i / kVectorBytes][i % kVectorBytes] != 0} << i;
#endif
  return bits;
}
