#include "package/PackageLocator.h"

#include <cstdio>
#include <limits>
#include <memory>

namespace {

constexpr long kTrailerSize = 16;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

uint32_t LittleEndian32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

CPackageLocator::CPackageLocator(const std::string& installerPath) : m_installerPath(installerPath) {}

bool CPackageLocator::ReadTrailer()
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(m_installerPath.c_str(), "rb"));
    if (!file)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long end = std::ftell(file.get());
    // A file shorter than the trailer has none; one beyond the signed 32-bit range cannot be
    // described by the section fields.
    if (end < kTrailerSize || end > std::numeric_limits<int32_t>::max())
        return false;
    unsigned char trailer[kTrailerSize];
    if (std::fseek(file.get(), end - kTrailerSize, SEEK_SET) != 0 ||
        std::fread(trailer, 1, sizeof trailer, file.get()) != sizeof trailer)
        return false;

    const int64_t size = end;
    // The values are unsigned on disk but taken as signed 32-bit numbers, so a value at or
    // above 2^31 reads negative and the sections it bounds count as empty for every reader.
    const int32_t t0 = static_cast<int32_t>(LittleEndian32(trailer));
    const int32_t t1 = static_cast<int32_t>(LittleEndian32(trailer + 4));
    const int32_t t2 = static_cast<int32_t>(LittleEndian32(trailer + 8));
    const int32_t t3 = static_cast<int32_t>(LittleEndian32(trailer + 12));

    // Differences are taken in 64 bits and kept only when they fit, so no overflow can turn
    // a nonsense trailer into a plausible section.
    auto fit = [](int64_t v) -> int32_t {
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return -1;
        return static_cast<int32_t>(v);
    };
    m_sectionAPosition = t1;
    m_sectionASize = fit(int64_t{t2} - t1);
    m_sectionBPosition = t2;
    m_sectionBSize = fit(int64_t{t3} - t2);
    m_sectionCPosition = t3;
    m_sectionCSize = fit(size - t3 - kTrailerSize);

    return t3 <= size && t1 <= size && t2 <= size && t0 <= size;
}

bool CPackageLocator::ClearArchiveSection()
{
    m_sectionBPosition = 0;
    m_sectionBSize = 0;
    return true;
}
