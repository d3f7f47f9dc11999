#pragma once
// Little helpers for tests that build item-store files byte by byte.
#include <cstdint>
#include <cstdio>
#include <string>
#include <zlib.h>

namespace storebytes {

inline std::string U8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
inline std::string U16(uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
inline std::string U32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
inline std::string Text(const std::string& t) { return U32(static_cast<uint32_t>(t.size())) + t; }

// key + type byte (+ child count when bit 7 is set), the value bytes to follow by the caller.
inline std::string Head(uint32_t key, uint8_t type, int16_t children = 0)
{
    std::string s = U32(key) + U8(type);
    if (type & 0x80)
        s += U16(static_cast<uint16_t>(children));
    return s;
}
inline std::string BlobValue(uint32_t offset, uint32_t stored, uint32_t size)
{
    return U32(offset) + U32(stored) + U32(size);
}

// A whole file: the blocks, then the index with the count and the item bytes, then its offset.
inline std::string File(const std::string& blocks, int32_t count, const std::string& items)
{
    return blocks + U8(0) + U32(static_cast<uint32_t>(count)) + items +
           U32(static_cast<uint32_t>(blocks.size()));
}

inline std::string Deflate(const std::string& data)
{
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
    out.resize(len);
    return out;
}

inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline std::string ReadFile(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace storebytes
