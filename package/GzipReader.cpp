/*
 * Decodes one byte range of a file ahead of its reader and hands the bytes over through a bounded
 * queue. Open sets up the range and starts a thread on DecodeAhead, which fills pieces through
 * Decode; Read copies them out and gives emptied pieces back through spare. Decode picks the gzip
 * or the plain path from the first two bytes. The mutex guards only the queue, the spare pieces
 * and the end state, so the decoder's own fields may be changed from the caller's side only while
 * no decoder thread exists.
 */
#include "package/GzipReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {
constexpr size_t kInputSize = 16384;
// The read-ahead: pieces of this size, at most kPiecesAhead of them decoded and not yet read.
constexpr size_t kPieceSize = 65536;
constexpr size_t kPiecesAhead = 4;
// zlib decodes the gzip wrapper itself (header fields, CRC-32 and length) with this.
constexpr int kGzipWindowBits = 15 + 16;
}  // namespace

CGzipReader::CGzipReader() = default;

// A std::thread that is still joinable when destroyed ends the program, so Close has to join the
// decoder first.
CGzipReader::~CGzipReader() { Close(); }

bool CGzipReader::Open(const char* path, int64_t position, int64_t size)
{
    // Joins an earlier decoder before the fields it uses are reset, so one reader can open range
    // after range.
    Close();
    error.clear();
    decodeError.clear();
    // The last test keeps position + size from overflowing. A size of 0 passes and reads as an
    // empty range.
    if (!path || position < 0 || size < 0 || position > INT64_MAX - size)
        return false;
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    in = new unsigned char[kInputSize];
    start = pos = position;
    end = position + size;
    consumed.store(0);
    mode = Mode::Undecided;
    memberOpen = false;
    zs = z_stream{};
    zs.next_in = in;
    zs.avail_in = 0;
    finished = false;
    stopping = false;
    finalError.clear();
    // Started last, because the thread reads the fields set above without the lock.
    try {
        decoder = std::thread([this] { DecodeAhead(); });
    } catch (const std::system_error&) {
        // No thread to spare: Read decodes on the caller's thread instead.
    }
    return true;
}

// Returns at once when there is no thread to join. A decoder in the middle of a piece finishes it
// before it sees the flag, so this can wait for that one Decode call.
void CGzipReader::StopDecoding()
{
    if (!decoder.joinable())
        return;
    {
        // Set under the lock, so the decoder cannot test its wait condition, miss the flag and
        // then sleep through the notify.
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    changed.notify_all();
    decoder.join();
}

// error is kept: Read after Close still answers -1 when damage was met, otherwise 0.
bool CGzipReader::Close()
{
    // The join comes first: the thread may still be using zs, in and fd, which are released below.
    StopDecoding();
    ready.clear();
    current.clear();
    currentPos = 0;
    if (inflateReady)
        inflateEnd(&zs);
    inflateReady = false;
    memberOpen = false;
    delete[] in;
    in = nullptr;
    zs = z_stream{};
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    return true;
}

void CGzipReader::DecodeAhead()
{
    for (;;) {
        std::vector<unsigned char> piece;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!spare.empty()) {
                piece = std::move(spare.back());
                spare.pop_back();
            }
        }
        piece.resize(kPieceSize);
        const long n = Decode(piece.data(), piece.size());
        // Stored before the wait below, so the input behind a piece that still waits for room is
        // counted too.
        consumed.store(pos - start);
        std::unique_lock<std::mutex> hold(lock);
        if (n > 0) {
            changed.wait(hold, [this] { return stopping || ready.size() < kPiecesAhead; });
            if (stopping)
                return;
            piece.resize(static_cast<size_t>(n));
            ready.push_back(std::move(piece));
        }
        // Decode gives the full count until the data ends or is damaged.
        if (n < static_cast<long>(kPieceSize)) {
            // Set under the same lock as the last push, so Read sees the short piece and the end
            // together. With 70000 decoded bytes the first piece holds 65536 and the second 4464,
            // which ends the loop.
            finished = true;
            finalError = decodeError;
        }
        hold.unlock();
        changed.notify_all();
        if (n < static_cast<long>(kPieceSize))
            return;
    }
}

long CGzipReader::Read(void* buf, size_t count)
{
    if (fd < 0)
        return error.empty() ? 0 : -1;
    if (count > LONG_MAX)
        count = LONG_MAX;
    // joinable stays true after the thread's function has returned, until the join: this asks
    // whether a thread was started, not whether it still runs.
    if (!decoder.joinable()) {
        const long n = Decode(static_cast<unsigned char*>(buf), count);
        consumed.store(pos - start);
        error = decodeError;
        return n;
    }
    auto* out = static_cast<unsigned char*>(buf);
    size_t got = 0;
    while (got < count) {
        if (currentPos < current.size()) {
            const size_t take = std::min(current.size() - currentPos, count - got);
            std::memcpy(out + got, current.data() + currentPos, take);
            currentPos += take;
            got += take;
            continue;
        }
        {
            std::unique_lock<std::mutex> hold(lock);
            if (!current.empty())
                spare.push_back(std::move(current));
            // A moved-from vector has unspecified content; clear gives it the size 0 that the loop
            // tests.
            current.clear();
            currentPos = 0;
            changed.wait(hold, [this] { return !ready.empty() || finished; });
            // finished alone does not end the reading: pieces queued before the end go out first.
            if (ready.empty()) {
                // Everything decoded has been read: the data ends here, or its damage is met.
                if (error.empty())
                    error = finalError;
                break;
            }
            current = std::move(ready.front());
            ready.pop_front();
        }
        // There is room in the queue again, which a decoder with a finished piece may be waiting
        // for.
        changed.notify_all();
    }
    // When bytes were placed, their count is returned and the -1 waits for the next call.
    if (got == 0 && Failed())
        return -1;
    return static_cast<long>(got);
}

// The first reason is kept. Mode::Done makes later Decode calls place nothing and answer -1.
void CGzipReader::Fail(const std::string& what)
{
    if (decodeError.empty())
        decodeError = what;
    mode = Mode::Done;
}

// False has three causes: the range is used up, the buffer is full, or the read failed. Only the
// last sets decodeError, so callers ask DecodeFailed to tell it apart.
bool CGzipReader::Refill()
{
    if (pos >= end)
        return false;
    // Moves the unread tail to the front to make room: with 1 byte left over, up to 16383 more fit
    // behind it.
    if (zs.avail_in > 0 && zs.next_in != in)
        std::memmove(in, zs.next_in, zs.avail_in);
    zs.next_in = in;
    const size_t room = kInputSize - zs.avail_in;
    if (room == 0)
        return false;
    const int64_t left = end - pos;
    const size_t want = left < static_cast<int64_t>(room) ? static_cast<size_t>(left) : room;
    ssize_t n;
    do {
        n = ::pread(fd, in + zs.avail_in, want, pos);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        Fail(std::string("read error: ") + std::strerror(errno));
        return false;
    }
    if (n == 0) {
        // The file is shorter than the range said: the range ends here.
        end = pos;
        return false;
    }
    pos += n;
    zs.avail_in += static_cast<unsigned>(n);
    return true;
}

void CGzipReader::Want(size_t n)
{
    // A loop, because pread may deliver fewer bytes than asked for.
    while (zs.avail_in < n && Refill()) {
    }
}

long CGzipReader::Decode(unsigned char* out, size_t count)
{
    if (mode == Mode::Undecided) {
        Want(2);
        if (DecodeFailed())
            return -1;
        // A range of one byte cannot hold the magic and passes as plain data.
        if (zs.avail_in >= 2 && zs.next_in[0] == 0x1f && zs.next_in[1] == 0x8b)
            mode = Mode::Gzip;
        else
            mode = zs.avail_in == 0 ? Mode::Done : Mode::Plain;
    }
    long got = 0;
    if (mode == Mode::Gzip)
        got = ReadGzip(out, count);
    else if (mode == Mode::Plain)
        got = ReadPlain(out, count);
    if (got == 0 && DecodeFailed())
        return -1;
    return got;
}

long CGzipReader::ReadPlain(unsigned char* out, size_t count)
{
    size_t got = 0;
    // Deciding the mode has already filled the input buffer, and those bytes lie before pos in the
    // file, so they go out first.
    if (zs.avail_in > 0) {
        const size_t take = zs.avail_in < count ? zs.avail_in : count;
        std::memcpy(out, zs.next_in, take);
        zs.next_in += take;
        zs.avail_in -= static_cast<unsigned>(take);
        got += take;
    }
    // The rest straight from the file, still bounded by the range.
    while (got < count && pos < end) {
        const int64_t left = end - pos;
        const size_t want = left < static_cast<int64_t>(count - got) ? static_cast<size_t>(left) : count - got;
        const ssize_t n = ::pread(fd, out + got, want, pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(std::string("read error: ") + std::strerror(errno));
            break;
        }
        if (n == 0) {
            end = pos;
            break;
        }
        pos += n;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

long CGzipReader::ReadGzip(unsigned char* out, size_t count)
{
    size_t got = 0;
    while (got < count && mode == Mode::Gzip) {
        if (!memberOpen) {
            // A new member starts only where the gzip magic stands; anything else after a
            // complete member (padding, other data) ends the stream, as gzip does.
            Want(2);
            if (DecodeFailed())
                break;
            if (zs.avail_in < 2 || zs.next_in[0] != 0x1f || zs.next_in[1] != 0x8b) {
                mode = Mode::Done;
                break;
            }
            // The inflate state is allocated for the first member and only reset for later ones.
            const int rc = inflateReady ? inflateReset(&zs) : inflateInit2(&zs, kGzipWindowBits);
            if (rc != Z_OK) {
                Fail("cannot start inflating");
                break;
            }
            inflateReady = true;
            memberOpen = true;
        }
        const size_t room = count - got;
        if (zs.avail_in == 0 && !Refill()) {
            if (DecodeFailed())
                break;
            // The data is cut short, but zlib may still hold decoded bytes that found no room
            // in the last output buffer: they are good data and go out before the damage.
            zs.next_out = out + got;
            zs.avail_out = room > UINT_MAX ? UINT_MAX : static_cast<unsigned>(room);
            const unsigned outBefore = zs.avail_out;
            const int rc = inflate(&zs, Z_SYNC_FLUSH);
            got += outBefore - zs.avail_out;
            if (rc == Z_STREAM_END) {
                memberOpen = false;
                continue;
            }
            // Output without a stream end means zlib may hold more, so the loop goes round again;
            // a call that yields nothing falls through to the failure.
            if ((rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_out != outBefore)
                continue;
            Fail("unexpected end of gzip data");
            break;
        }
        zs.next_out = out + got;
        // avail_out is an unsigned int, so a larger request is served in several rounds.
        zs.avail_out = room > UINT_MAX ? UINT_MAX : static_cast<unsigned>(room);
        const unsigned inBefore = zs.avail_in;
        const unsigned outBefore = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        got += outBefore - zs.avail_out;
        if (rc == Z_STREAM_END) {
            memberOpen = false;
            continue;
        }
        if (rc == Z_OK)
            continue;
        // zlib gives Z_BUF_ERROR when it can make no progress, which is not damage: the next round
        // brings more input, or the loop ends with the output full.
        if (rc == Z_BUF_ERROR && (zs.avail_in == 0 || zs.avail_out == 0 || inBefore != zs.avail_in))
            continue;
        Fail(zs.msg ? std::string("gzip data error: ") + zs.msg : std::string("gzip data error"));
    }
    return static_cast<long>(got);
}
