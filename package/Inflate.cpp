#include "package/Inflate.h"

#include <cstring>
#include <vector>
#include <zlib.h>

SectionSource::SectionSource(FILE* file, int size) : m_file(file), m_size(size < 0 ? 0 : size) {}

void SectionSource::Read(void* buf, int* count)
{
    int want = *count;
    *count = 0;
    if (!m_file || want <= 0)
        return;
    const int left = m_size - m_delivered;
    if (want > left)
        want = left;
    if (want <= 0)
        return;
    const size_t got = std::fread(buf, 1, static_cast<size_t>(want), m_file);
    m_delivered += static_cast<int>(got);
    *count = static_cast<int>(got);
}

FileSink::~FileSink()
{
    if (m_file)
        std::fclose(m_file);
}

void FileSink::Write(const void* data, int len)
{
    if (!m_file || len <= 0)
        return;
    if (std::fwrite(data, 1, static_cast<size_t>(len), m_file) != static_cast<size_t>(len))
        m_good = false;
}

InflateEnd InflateToSink(ByteSource& source, ByteSink& sink)
{
    constexpr int kInSize = 256;
    constexpr int kOutSize = 4096;
    std::vector<unsigned char> in(kInSize), out(kOutSize);

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK)
        return InflateEnd::Damaged;
    // The first answer other than Z_OK decides how the stream ended; zlib checks the Adler-32
    // of the inflated bytes before it answers Z_STREAM_END.
    InflateEnd end = InflateEnd::CutShort;
    bool decided = false;
    // Once the stream has ended or failed, inflate returns the same answer for every later
    // piece: the rest of the source is still read (and dropped), so the source is used up.
    for (;;) {
        int count = kInSize;
        source.Read(in.data(), &count);
        if (count <= 0)
            break;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(count);
        int rc;
        do {
            zs.next_out = out.data();
            zs.avail_out = kOutSize;
            rc = inflate(&zs, Z_SYNC_FLUSH);
            const int produced = kOutSize - static_cast<int>(zs.avail_out);
            if (produced > 0)
                sink.Write(out.data(), produced);
            // Z_BUF_ERROR only says this piece is used up: the stream goes on in the next one.
            if (!decided && rc != Z_OK && rc != Z_BUF_ERROR) {
                decided = true;
                end = rc == Z_STREAM_END ? InflateEnd::Ended : InflateEnd::Damaged;
            }
            if (sink.Full()) {
                inflateEnd(&zs);
                return decided ? end : InflateEnd::SinkFull;
            }
            // Z_OK with nothing left to consume and room to spare: this piece is done.
            if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
                break;
        } while (rc == Z_OK);
    }
    inflateEnd(&zs);
    return end;
}
