#include "codec/crc32.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DRELVAN_CRC_FOLDING 1
#include <immintrin.h>
#endif

namespace drelvan::codec {

static_assert(kCrcTables[0][1] == 0x77073096u, "standard CRC-32 table");
static_assert(kCrcTables[0][255] == 0x2D02EF8Du, "standard CRC-32 table");
// x^32 mod P is the polynomial itself without its leading term.
static_assert(crc_detail::XPowerModP(32) == 0xEDB88320u, "x^32 mod P");
static_assert(crc_detail::XPowerModP(31) == 0x00000001u, "x^31 is its own remainder");

#if DRELVAN_CRC_FOLDING

namespace {

// One 128-bit lane moved forward by the distance the factors stand for.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i factors) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, factors, 0x00), _mm_clmulepi64_si128(lane, factors, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) void FoldBlocks(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
    // The running CRC joins the message by XOR into its first four bytes; four lanes
    // then carry 64 bytes per step, each moved 512 bits forward onto the next group.
    const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(crc_detail::kFold512[1]),
                                           static_cast<long long>(crc_detail::kFold512[0]));
    const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(crc_detail::kFold128[1]),
                                           static_cast<long long>(crc_detail::kFold128[0]));
    __m128i x0 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load(bytes + 16);
    __m128i x2 = Load(bytes + 32);
    __m128i x3 = Load(bytes + 48);
    bytes += 64;
    count -= 64;
    while (count >= 64) {
        x0 = _mm_xor_si128(Fold(x0, fold512), Load(bytes));
        x1 = _mm_xor_si128(Fold(x1, fold512), Load(bytes + 16));
        x2 = _mm_xor_si128(Fold(x2, fold512), Load(bytes + 32));
        x3 = _mm_xor_si128(Fold(x3, fold512), Load(bytes + 48));
        bytes += 64;
        count -= 64;
    }
    // Merge the lanes, then take in whole 16-byte groups one at a time.
    x1 = _mm_xor_si128(Fold(x0, fold128), x1);
    x2 = _mm_xor_si128(Fold(x1, fold128), x2);
    x0 = _mm_xor_si128(Fold(x2, fold128), x3);
    while (count >= 16) {
        x0 = _mm_xor_si128(Fold(x0, fold128), Load(bytes));
        bytes += 16;
        count -= 16;
    }
    // The remaining lane is a 16-byte message whose CRC from zero is the CRC so far.
    alignas(16) uint8_t lane[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), x0);
    uint32_t c = 0;
    UpdateCrcSliced(c, lane, 16);
    UpdateCrcSliced(c, bytes, count);
    crc = c;
}

}  // namespace

bool CrcFoldingAvailable() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"); }

void UpdateCrcFolded(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
    if (count < 64) {
        UpdateCrcSliced(crc, bytes, count);
        return;
    }
    FoldBlocks(crc, bytes, count);
}

void UpdateCrcLong(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
    if (count >= 64 && CrcFoldingAvailable()) {
        FoldBlocks(crc, bytes, count);
        return;
    }
    UpdateCrcSliced(crc, bytes, count);
}

#else

bool CrcFoldingAvailable() { return false; }

void UpdateCrcFolded(uint32_t& crc, const uint8_t* bytes, uint32_t count) { UpdateCrcSliced(crc, bytes, count); }

void UpdateCrcLong(uint32_t& crc, const uint8_t* bytes, uint32_t count) { UpdateCrcSliced(crc, bytes, count); }

#endif

}  // namespace drelvan::codec
