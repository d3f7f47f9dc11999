#pragma once
// Small archives built in memory for the archive and document tests: tar headers in the
// ustar and GNU forms, gzip members, and zip files (stored or deflated), plus a scratch
// folder and a file that embeds a section between padding.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fixtures {

inline void PutOctal(std::string& h, size_t at, size_t width, uint64_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
    std::memcpy(&h[at], buf, width - 1);
    h[at + width - 1] = '\0';
}

inline void PutText(std::string& h, size_t at, size_t width, const std::string& text)
{
    std::memcpy(&h[at], text.data(), text.size() < width ? text.size() : width);
}

// The header with its checksum written over its present bytes (the field counted as blanks).
inline std::string WithChecksum(std::string h)
{
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    char chk[8];
    std::snprintf(chk, sizeof chk, "%06o", sum);
    std::memcpy(&h[148], chk, 7);
    h[155] = ' ';
    return h;
}

// One 512-byte tar header. gnu selects the GNU magic ("ustar  "), else POSIX ustar.
inline std::string TarHeader(const std::string& name, unsigned mode, uint64_t size, char type,
                             const std::string& prefix = "", bool gnu = false)
{
    std::string h(512, '\0');
    PutText(h, 0, 100, name);
    PutOctal(h, 100, 8, mode);
    PutOctal(h, 108, 8, 0);
    PutOctal(h, 116, 8, 0);
    PutOctal(h, 124, 12, size);
    PutOctal(h, 136, 12, 1700000000);
    std::memset(&h[148], ' ', 8);
    h[156] = type;
    if (gnu) {
        std::memcpy(&h[257], "ustar  ", 8);
    } else {
        std::memcpy(&h[257], "ustar", 6);
        std::memcpy(&h[263], "00", 2);
    }
    PutText(h, 265, 32, "root");
    PutText(h, 297, 32, "root");
    PutText(h, 345, 155, prefix);
    return WithChecksum(h);
}

inline std::string Padded(const std::string& data)
{
    std::string out = data;
    out.resize((data.size() + 511) / 512 * 512, '\0');
    return out;
}

// A regular file (or, with a name ending in "/", a folder) in GNU form; names over 100
// characters get a GNU long-name header first.
inline std::string TarEntry(const std::string& name, const std::string& data, unsigned mode = 0644)
{
    const bool folder = !name.empty() && name.back() == '/';
    std::string out;
    if (name.size() > 100) {
        const std::string longName = name + '\0';
        out += TarHeader("././@LongLink", 0, longName.size(), 'L', "", true);
        out += Padded(longName);
    }
    out += TarHeader(name.substr(0, 100), mode, folder ? 0 : data.size(), folder ? '5' : '0', "", true);
    out += Padded(data);
    return out;
}

inline std::string TarEnd() { return std::string(1024, '\0'); }

// One pax record, "<length> <key>=<value>\n", the length counting the whole record.
inline std::string PaxRecord(const std::string& key, const std::string& value)
{
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}

// A pax extended header ('x' for the next entry, 'g' for all later ones) with its records.
inline std::string PaxHeader(const std::string& records, char type = 'x')
{
    return TarHeader("PaxHeaders/x", 0644, records.size(), type) + Padded(records);
}

inline std::string Gzip(const std::string& data, int level = 6)
{
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::string RawDeflate(const std::string& data)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline void Put16(std::string& s, unsigned v)
{
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}

inline void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xffff);
    Put16(s, v >> 16);
}

inline void Put64(std::string& s, uint64_t v)
{
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
}

// How an entry's local header gives its CRC-32 and sizes.
enum class ZipLocal {
    kPlain,                   // in the header
    kDescriptor,              // zeros there, a data descriptor with its signature after the data
    kDescriptorNoSignature,   // the same without the descriptor's optional signature
    kZip64,                   // all ones there, the sizes in a zip64 extra field (as forced zip64 writes)
};

struct ZipItem {
    std::string name;
    std::string data;
    bool deflate = true;
    unsigned host = 3;  // the high byte of "version made by": 3 Unix, 0 DOS, 10 NTFS
    ZipLocal local = ZipLocal::kPlain;
};

inline std::string Zip(const std::vector<ZipItem>& items)
{
    std::string body, central;
    for (const ZipItem& item : items) {
        const bool folder = !item.name.empty() && item.name.back() == '/';
        const bool deflated = item.deflate && !folder;
        const std::string packed = deflated ? RawDeflate(item.data) : item.data;
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                                   static_cast<uInt>(item.data.size()));
        const uint32_t offset = static_cast<uint32_t>(body.size());
        const bool descriptor = item.local == ZipLocal::kDescriptor || item.local == ZipLocal::kDescriptorNoSignature;
        const bool zip64 = item.local == ZipLocal::kZip64;
        const unsigned flags = descriptor ? 0x0008 : 0;
        Put32(body, 0x04034b50);
        Put16(body, zip64 ? 45 : 20);
        Put16(body, flags);
        Put16(body, deflated ? 8 : 0);
        Put16(body, 0);
        Put16(body, 0x21);
        Put32(body, descriptor ? 0 : crc);
        Put32(body, descriptor ? 0 : zip64 ? 0xffffffffu : static_cast<uint32_t>(packed.size()));
        Put32(body, descriptor ? 0 : zip64 ? 0xffffffffu : static_cast<uint32_t>(item.data.size()));
        Put16(body, static_cast<unsigned>(item.name.size()));
        Put16(body, zip64 ? 20 : 0);
        body += item.name;
        if (zip64) {
            Put16(body, 1);
            Put16(body, 16);
            Put64(body, item.data.size());
            Put64(body, packed.size());
        }
        body += packed;
        if (descriptor) {
            if (item.local == ZipLocal::kDescriptor)
                Put32(body, 0x08074b50);
            Put32(body, crc);
            Put32(body, static_cast<uint32_t>(packed.size()));
            Put32(body, static_cast<uint32_t>(item.data.size()));
        }

        Put32(central, 0x02014b50);
        Put16(central, (item.host << 8) | 0x1e);
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, deflated ? 8 : 0);
        Put16(central, 0);
        Put16(central, 0x21);
        Put32(central, crc);
        Put32(central, static_cast<uint32_t>(packed.size()));
        Put32(central, static_cast<uint32_t>(item.data.size()));
        Put16(central, static_cast<unsigned>(item.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, folder ? 0x41ed0010u : 0x81a40000u);
        Put32(central, offset);
        central += item.name;
    }
    std::string out = body + central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(items.size()));
    Put16(out, static_cast<unsigned>(items.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, static_cast<uint32_t>(body.size()));
    Put16(out, 0);
    return out;
}

// The zip with its end record replaced by a zip64 end record, its locator and an end record
// whose fields are all ones, as a writer of more than 65535 entries leaves it. entries is the
// count the zip64 end record gives; locatorShift moves where its locator says it is.
inline std::string ZipWithZip64End(const std::string& zip, uint64_t entries, int64_t locatorShift = 0)
{
    const auto* end = reinterpret_cast<const unsigned char*>(zip.data()) + zip.size() - 22;
    const uint32_t dirSize = end[12] | (end[13] << 8) | (end[14] << 16) | (static_cast<uint32_t>(end[15]) << 24);
    const uint32_t dirOffset = end[16] | (end[17] << 8) | (end[18] << 16) | (static_cast<uint32_t>(end[19]) << 24);
    std::string out = zip.substr(0, zip.size() - 22);
    const uint64_t recordAt = out.size();
    Put32(out, 0x06064b50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, entries);
    Put64(out, entries);
    Put64(out, dirSize);
    Put64(out, dirOffset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, static_cast<uint64_t>(static_cast<int64_t>(recordAt) + locatorShift));
    Put32(out, 1);
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0xffff);
    Put16(out, 0xffff);
    Put32(out, 0xffffffffu);
    Put32(out, 0xffffffffu);
    Put16(out, 0);
    return out;
}

// Where the central directory record (or, with local, the local header) of the entry name
// starts in a zip; npos when there is none.
inline size_t ZipRecordOf(const std::string& zip, const std::string& name, bool local = false)
{
    const std::string signature = local ? std::string("PK\x03\x04") : std::string("PK\x01\x02");
    const size_t nameAt = local ? 30 : 46;
    const size_t lengthAt = local ? 26 : 28;
    for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
        if (at + nameAt + name.size() > zip.size())
            break;
        const auto* p = reinterpret_cast<const unsigned char*>(zip.data()) + at;
        const size_t nameLen = p[lengthAt] | (p[lengthAt + 1] << 8);
        if (nameLen == name.size() && zip.compare(at + nameAt, nameLen, name) == 0)
            return at;
    }
    return std::string::npos;
}

// Some bytes that no reader should take for an archive.
inline std::string Padding(size_t n, char fill = 'x') { return std::string(n, fill); }

inline std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() & 0xff);
    return out;
}

// A folder of its own below the system's temporary folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "archive-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    // A fresh file rather than a truncated one: the file system flushes a file that was
    // truncated and rewritten when it is closed, which makes loops of rewrites slow.
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that holds section between before and after; position and size locate it.
struct Embedded {
    std::string path;
    int position = 0;
    int size = 0;
};

inline Embedded Embed(const std::string& path, const std::string& section, const std::string& before,
                      const std::string& after)
{
    WriteBytes(path, before + section + after);
    return Embedded{path, static_cast<int>(before.size()), static_cast<int>(section.size())};
}

}  // namespace fixtures
