#include "api/color_records_wide.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "api/led_colors.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HEXLUME_WIDE_RECORDS 1
#endif

namespace sdk {

#if defined(HEXLUME_WIDE_RECORDS)

namespace {

static_assert(sizeof(HexlumeLedColor) == 16, "a record is four 32-bit values");

// A record's values in decimal, laid out in 16 bytes as four 4-byte cells:
// the id's four digits with leading zeros, then for r, g and b one byte that
// holds a separator and their three digits:
//   i i i i  , r r r  # g g g  , b b b
// A 32-byte byte shuffle then picks the record's text from this: the
// significant digits, ',' (byte 4) between the values and '#' (byte 8) at
// the end. There is one shuffle for each count of digits of the four values
// (4 x 3 x 3 x 3 = 108); shuffle j, for n = digits - 1 of each value and
// j = 27 nId + 9 nR + 3 nG + nB, lies at byte 64 j + 8 + (nId + nR + nG + nB)
// of a table aligned to 64 bytes, so that its address tells how long the
// text is, four separators included: the address's lowest six bits.
struct alignas(64) Shuffles {
    static constexpr std::size_t kStride = 64;
    static constexpr std::size_t kCount = 108;
    unsigned char bytes[kStride * kCount] = {};

    constexpr Shuffles() {
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = 0x80;  // a byte past the text: zero
        }
        for (int nId = 0; nId < 4; ++nId) {
            for (int nR = 0; nR < 3; ++nR) {
                for (int nG = 0; nG < 3; ++nG) {
                    for (int nB = 0; nB < 3; ++nB) {
                        const int j = 27 * nId + 9 * nR + 3 * nG + nB;
                        unsigned char* shuffle = bytes + kStride * j + 8 + (nId + nR + nG + nB);
                        int at = 0;
                        const auto take = [&](int first, int last) {
                            // Past 16 bytes the shuffle picks from the upper
                            // half's copy of the layout, by the same indexes.
                            for (int source = first; source <= last; ++source) {
                                shuffle[at] = static_cast<unsigned char>(source);
                                ++at;
                            }
                        };
                        take(3 - nId, 3);
                        take(4, 4);
                        take(7 - nR, 7);
                        take(4, 4);
                        take(11 - nG, 11);
                        take(4, 4);
                        take(15 - nB, 15);
                        take(8, 8);
                    }
                }
            }
        }
    }
};

constexpr Shuffles kShuffles;

// Records are checked and laid out a block at a time, then written: the
// layouts and the shuffles' addresses wait in these, on the stack.
constexpr int32_t kBlock = 64;
constexpr std::size_t kCellBytes = kBlock * 16;
constexpr std::size_t kShuffleBytes = kBlock * 8;

__attribute__((target("avx2"))) inline char* putRecord(char* end, const unsigned char* cells,
                                                       const unsigned char* shuffle) {
    const __m256i layout =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(cells)));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(end),
        _mm256_shuffle_epi8(layout, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle))));
    return end + (reinterpret_cast<std::uintptr_t>(shuffle) & 63);
}

}  // namespace

bool wideRecordsAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        // The lengths are read off the shuffles' addresses.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx2") &&
               reinterpret_cast<std::uintptr_t>(kShuffles.bytes) % 64 == 0;
    }();
    return available;
}

__attribute__((target("avx512f,avx512bw,avx2"))) WideRecords putRisingRecordsWide(
    char* end, int32_t next, int32_t count, const HexlumeLedColor* colors) {
    // Aligned by hand: the stack of a Windows thread promises 16 bytes only.
    unsigned char scratch[kCellBytes + kShuffleBytes + 64];
    unsigned char* const cells = scratch + (-reinterpret_cast<std::uintptr_t>(scratch) & 63);
    auto* const shuffles = reinterpret_cast<const unsigned char**>(cells + kCellBytes);
    static_assert(sizeof(const unsigned char*) == 8, "a shuffle's address is a 64-bit lane");

    // As 16-bit words, a record is id, r, g, b.
    const __m512i limits = _mm512_set1_epi64(0x00ff'00ff'00ff'06abLL);  // 1707, 255, 255, 255
    // 64 * 27 + 1, 64 * 9 + 1, 64 * 3 + 1, 64 + 1: a record's shuffle, as
    // an offset in the table.
    const __m512i weights = _mm512_set1_epi64(0x0041'00c1'0241'06c1LL);
    const __m512i table = _mm512_set1_epi64(reinterpret_cast<long long>(kShuffles.bytes + 8));
    // '0' on every digit; ',', '#' and ',' on the cells' first bytes.
    const __m512i characters = _mm512_set4_epi32(0x3030302c, 0x30303023, 0x3030302c, 0x30303030);
    const __m512i tenth = _mm512_set1_epi16(6554);  // (v * 6554) >> 16 = v / 10 below 16389
    const __m512i one = _mm512_set1_epi16(1);
    __m512i ten = _mm512_set1_epi16(10);
    __m512i k2559 = _mm512_set1_epi16(2559);
    // GCC turns a multiply by these into shifts and adds, which cost more.
    asm("" : "+v"(ten), "+v"(k2559));

    while (count - next >= 8) {
        const int32_t blockRecords = std::min<int32_t>((count - next) & ~7, kBlock);
        const HexlumeLedColor* const block = colors + next;
        __m512i largest = _mm512_setzero_si512();
        __mmask16 rising = 0xffff;
        for (int32_t group = 0; group < blockRecords; group += 8) {
            const HexlumeLedColor* const at = block + group;
            const __m512i first = _mm512_loadu_si512(at);
            const __m512i second = _mm512_loadu_si512(at + 4);
            // Each id against the one before it (lanes 0, 4, 8, 12).
            rising = _mm512_mask_cmpgt_epi32_mask(rising, first, _mm512_loadu_si512(at - 1));
            rising = _mm512_mask_cmpgt_epi32_mask(rising, second, _mm512_loadu_si512(at + 3));
            // Saturated to signed 16 bits: anything negative or too large
            // stays above the limits. Per 128-bit lane: record L of the
            // first four, then record L of the second four.
            const __m512i v = _mm512_packs_epi32(first, second);
            largest = _mm512_max_epu16(largest, v);
            const __m512i tens = _mm512_mulhi_epu16(v, tenth);
            const __m512i hundreds = _mm512_mulhi_epu16(tens, tenth);
            const __m512i thousands = _mm512_mulhi_epu16(hundreds, tenth);
            // Low word: thousands digit, hundreds digit. High word: tens
            // digit, ones digit. (256 h - 2559 t = 256 (h - 10 t) + t.)
            const __m512i low = _mm512_sub_epi16(_mm512_slli_epi16(hundreds, 8),
                                                 _mm512_mullo_epi16(thousands, k2559));
            const __m512i high = _mm512_sub_epi16(
                _mm512_sub_epi16(_mm512_slli_epi16(v, 8), _mm512_mullo_epi16(tens, k2559)),
                _mm512_mullo_epi16(hundreds, ten));
            unsigned char* const groupCells = cells + group * 16;
            _mm512_store_si512(groupCells,
                               _mm512_xor_si512(_mm512_unpacklo_epi16(low, high), characters));
            _mm512_store_si512(groupCells + 64,
                               _mm512_xor_si512(_mm512_unpackhi_epi16(low, high), characters));
            // Digits less one: thousands is 0 or 1 for anything in range.
            const __m512i more = _mm512_add_epi16(
                _mm512_add_epi16(_mm512_min_epu16(tens, one), _mm512_min_epu16(hundreds, one)),
                thousands);
            // A record's two pair sums, added in the upper half of its 64
            // bits and moved down. (Masked shifts: GCC 12 warns of the
            // unmasked ones' filler.)
            const __m512i pairs = _mm512_madd_epi16(more, weights);
            const __m512i offsets = _mm512_maskz_srli_epi64(
                0xff, _mm512_add_epi64(pairs, _mm512_maskz_slli_epi64(0xff, pairs, 32)), 32);
            _mm512_store_si512(shuffles + group, _mm512_add_epi64(offsets, table));
        }
        if (_mm512_cmpgt_epu16_mask(largest, limits) != 0) {
            return {end, next, true};
        }
        if ((rising & 0x1111) != 0x1111) {
            return {end, next, false};  // a repeat, or just out of order: the caller's
        }
        for (int32_t group = 0; group < blockRecords; group += 8) {
            const unsigned char* const groupCells = cells + group * 16;
            const unsigned char* const* const groupShuffles = shuffles + group;
            // Record L of the first four has its shuffle at 2 L, of the
            // second four at 2 L + 1.
            end = putRecord(end, groupCells, groupShuffles[0]);
            end = putRecord(end, groupCells + 16, groupShuffles[2]);
            end = putRecord(end, groupCells + 32, groupShuffles[4]);
            end = putRecord(end, groupCells + 48, groupShuffles[6]);
            end = putRecord(end, groupCells + 64, groupShuffles[1]);
            end = putRecord(end, groupCells + 80, groupShuffles[3]);
            end = putRecord(end, groupCells + 96, groupShuffles[5]);
            end = putRecord(end, groupCells + 112, groupShuffles[7]);
        }
        next += blockRecords;
    }
    return {end, next, false};
}

#else

bool wideRecordsAvailable() {
    return false;
}

WideRecords putRisingRecordsWide(char* end, int32_t next, int32_t, const HexlumeLedColor*) {
    return {end, next, false};
}

#endif

}  // namespace sdk
