// The digest that names an install target's stored group. It is MD4 (three rounds, the usual
// constants, shifts and padding) except that each 64-byte block is read as sixteen words taken
// most significant byte first. Groups stored by earlier runs are only found again when this
// exact variant is reproduced, so it must never be "corrected" to standard MD4.
#include "records/TargetSettings.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int s)
{
    return (x << s) | (x >> (32 - s));
}

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

void Block(uint32_t state[4], const unsigned char* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        const unsigned char* p = block + 4 * i;
        x[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    static const int s1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = a + F(b, c, d) + x[i];
        a = d;
        d = c;
        c = b;
        b = Rotl(t, s1[i % 4]);
    }
    static const int order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static const int s2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = a + G(b, c, d) + x[order2[i]] + 0x5A827999u;
        a = d;
        d = c;
        c = b;
        b = Rotl(t, s2[i % 4]);
    }
    static const int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static const int s3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = a + H(b, c, d) + x[order3[i]] + 0x6ED9EBA1u;
        a = d;
        d = c;
        c = b;
        b = Rotl(t, s3[i % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void TargetDigest(const void* data, size_t length, unsigned char out[16])
{
    uint32_t state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t whole = length / 64;
    for (size_t i = 0; i < whole; ++i)
        Block(state, bytes + 64 * i);

    // Padding: 0x80, zeros up to 56 bytes mod 64, then the bit length least significant byte
    // first; one or two final blocks.
    unsigned char tail[128] = {};
    const size_t rest = length % 64;
    if (rest)
        std::memcpy(tail, bytes + 64 * whole, rest);
    tail[rest] = 0x80;
    const size_t tailLength = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    Block(state, tail);
    if (tailLength == 128)
        Block(state, tail + 64);

    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            out[4 * w + i] = static_cast<unsigned char>(state[w] >> (8 * i));
}
