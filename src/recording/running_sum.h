// Steps and running sums of a packed chunk's columns: levels to their steps and back (modulo
// 256, in place), and times from their steps. They are the packer's and decoder's hottest loops:
// where the processor has SSE2, levels go sixteen at once.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavrel {

// The inverse of RunningSumOfBytes: values[i] -= values[i - 1] (the value before) for i from 1.
inline void StepsOfBytes(std::uint8_t* values, std::size_t count) {
    std::size_t i = count;  // from the end, so that every step reads values not yet replaced
#ifdef __SSE2__
    for (; i >= 17; i -= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i - 16));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i - 17));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i - 16), _mm_sub_epi8(x, before));
    }
#endif
    for (; i > 1; --i) values[i - 1] = static_cast<std::uint8_t>(values[i - 1] - values[i - 2]);
}

// values[i] += values[i - 1] for i from 1, modulo 256.
inline void RunningSumOfBytes(std::uint8_t* values, std::size_t count) {
    std::size_t i = 0;
    std::uint8_t last = 0;
#ifdef __SSE2__
    __m128i carry = _mm_setzero_si128();  // the last sum, in every byte
    for (; i + 16 <= count; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), x);
        __m128i top = _mm_srli_si128(x, 15);
        top = _mm_unpacklo_epi8(top, top);
        top = _mm_shufflelo_epi16(top, 0);
        carry = _mm_unpacklo_epi64(top, top);
    }
    if (i > 0) last = values[i - 1];
#endif
    for (; i < count; ++i) last = values[i] = static_cast<std::uint8_t>(values[i] + last);
}

// out[i] = first + the sum of (steps[j] | high) for j from 1 to i. (Four times at once in SSE2
// measured no faster: the loop is bound by its stores.)
inline void RunningTimes(std::uint32_t first, const std::uint8_t* steps, std::uint32_t high,
                         std::int32_t* out, std::size_t count) {
    if (count == 0) return;
    std::uint32_t time = first;
    out[0] = static_cast<std::int32_t>(time);
    for (std::size_t i = 1; i < count; ++i) {
        time += steps[i] | high;
        out[i] = static_cast<std::int32_t>(time);
    }
}

}  // namespace tavrel
