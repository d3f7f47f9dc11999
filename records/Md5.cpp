// MD5 as RFC 1321 defines it; the configuration tool compares configuration files with the
// digests the package ships.
#include <cstdint>
#include <cstring>

#include "records/ProductSettings.h"

namespace {

// The four running words start at the values MD5 prescribes, so each digest needs a fresh state;
// Block then folds the message into it, 64 bytes at a time.
struct Md5State {
    uint32_t s[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
};

// c must lie within 1 to 31, since a shift by 32 is undefined; the amounts in R run from 4 to 23.
inline uint32_t Rotl(uint32_t x, int c)
{
    return (x << c) | (x >> (32 - c));
}

const uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Mixes the 64 bytes at p into the state. Blocks must come in message order, because each starts
// from the sums the one before left.
void Block(Md5State& st, const unsigned char* p)
{
    uint32_t m[16];
    // Words are built low byte first, so the result depends on neither the host's byte order nor
    // the alignment of p.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[4 * i]) | (uint32_t(p[4 * i + 1]) << 8) | (uint32_t(p[4 * i + 2]) << 16) |
               (uint32_t(p[4 * i + 3]) << 24);
    uint32_t a = st.s[0], b = st.s[1], c = st.s[2], d = st.s[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round reads all 16 words in its own order: here i = 16, 17, 18 take words 1, 6,
            // 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + K[i] + m[g], R[i]);
        a = t;
    }
    st.s[0] += a;
    st.s[1] += b;
    st.s[2] += c;
    st.s[3] += d;
}

}  // namespace

void md5_digest(const char* data, int length, unsigned char out[16])
{
    Md5State st;
    // Null data or a length of zero or less gives the digest of the empty message.
    const size_t n = (data && length > 0) ? static_cast<size_t>(length) : 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    const size_t whole = n / 64;
    for (size_t i = 0; i < whole; ++i)
        Block(st, bytes + 64 * i);
    // Room for two blocks: up to 63 left-over bytes, the 0x80 marker and the 8-byte length can
    // exceed 64.
    unsigned char tail[128] = {};
    const size_t rest = n % 64;
    if (rest)
        std::memcpy(tail, bytes + 64 * whole, rest);
    tail[rest] = 0x80;
    // With 55 bytes left the marker takes byte 55 and the length bytes 56 to 63, so one block is
    // enough; with 56 the length moves into a second.
    const size_t tailLength = rest < 56 ? 64 : 128;
    // Widened before multiplying, so the bit count cannot overflow an int.
    const uint64_t bits = uint64_t(n) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    Block(st, tail);
    if (tailLength == 128)
        Block(st, tail + 64);
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            out[4 * w + i] = static_cast<unsigned char>(st.s[w] >> (8 * i));
}

wxString DigestToLowerHex(const unsigned char digest[16])
{
    static const char digits[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        // The high half goes first, so byte 0x0A becomes "0a" and the text always has 32 digits.
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    text[32] = '\0';
    return wxString::FromAscii(text);
}
