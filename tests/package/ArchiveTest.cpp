// Archive readers over a byte range: names and modes, section bounds, open rules, damage,
// refused names, and a truncation/corruption loop (run under ASan/UBSan in CI).
#include "package/Archive.h"
#include "package/GzipReader.h"
#include "package/TgzArchive.h"
#include "package/ZipArchive.h"

#include "package/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <thread>

#include <dirent.h>
#include <map>

using namespace fixtures;

namespace {

// One entry as Walk copied it out. The reader fills the same archive_entry again on the next step,
// so a test that compares several entries needs its own copies of the names, modes and data.
struct Seen {
    std::string name;
    std::string mode;
    std::string octal;
    // The size the archive states, kept apart from data so that a test can tell an entry that came
    // short from one that came whole.
    int size = 0;
    std::string data;
    // Keeps an entry for which GetEntryStream gave no stream apart from one whose stream held no
    // bytes; data is empty in both cases.
    bool hasStream = false;
};

// Walks every entry and reads its data in pieces of the given size.
std::vector<Seen> Walk(archive& a, int piece = 1000)
{
    std::vector<Seen> out;
    archive_entry e;
    while (a.NextEntry(&e)) {
        Seen s{e.name, e.mode, e.octalMode, e.size, "", false};
        if (archive_stream* st = a.GetEntryStream()) {
            s.hasStream = true;
            std::string buf(static_cast<size_t>(piece), '\0');
            for (;;) {
                // A positive count is data, 0 is the end of the entry. A negative count is
                // recorded as a test failure and ends the loop as well, so it is not passed on to
                // append as a huge size.
                const int n = st->Read(buf.data(), piece);
                EXPECT_GE(n, 0);
                if (n <= 0)
                    break;
                s.data.append(buf.data(), static_cast<size_t>(n));
                // Ends the loop when a stream gives clearly more than the entry states: with a
                // size of 4, the sixth byte stops it. The surplus stays in data, so the comparison
                // in the test fails instead of the loop running on.
                if (s.data.size() > static_cast<size_t>(e.size) + 1)
                    break;
            }
        }
        out.push_back(s);
    }
    return out;
}

// Reduces a walk to its names in archive order. Comparing the whole vector checks at once which
// entries came, in what order, and that no entry from behind the section came with them.
std::vector<std::string> Names(const std::vector<Seen>& seen)
{
    std::vector<std::string> out;
    for (const Seen& s : seen)
        out.push_back(s.name);
    return out;
}

// Counts what the folder /proc/self/fd lists, which on Linux is one name for each open descriptor.
// The count also holds "." and ".." and the descriptor opendir uses itself, so it means something
// only when compared with another call. Where the folder cannot be opened it is 0.
int OpenDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// The tree that most tests read: folders, an empty file, a prefixed name, a long name.
std::string SampleTar()
{
    // The result is 8192 bytes: headers at 0, 512, 1536, 2048, 3072 (the long-name header), 4096
    // and 5120, the data of app/run.sh up to 7168, and then the end marker of 1024 zeros.
    // MemberBoundaryInsideAHeader and the corruption loop cut or change it by offset, so a changed
    // entry here shifts what they hit.
    std::string t;
    t += TarEntry("app/", "", 0755);
    t += TarEntry("app/index.php", "<?php echo 'hello';\n");
    t += TarEntry("app/empty.txt", "");
    // The POSIX form splits a path over two fields. The prefix "app/lib" and the name "x.php" are
    // expected to come out as "app/lib/x.php", with a slash that neither field holds.
    t += TarHeader("x.php", 0644, 5, '0', "app/lib") + Padded("x-php");
    // 4 + 120 + 9 = 133 characters, more than the 100 of a header's name field, so TarEntry writes
    // a GNU long-name header first, with 134 bytes of data counting the closing NUL.
    const std::string longName = "app/" + std::string(120, 'n') + "/deep.php";
    t += TarEntry(longName, "long");
    t += TarEntry("app/run.sh", std::string(1500, 'r'), 0755);
    t += TarEnd();
    return t;
}

// Has to spell the same name as longName in SampleTar, because tests compare entries of the sample
// with it.
const std::string kLongName = "app/" + std::string(120, 'n') + "/deep.php";

}  // namespace

// ---------------------------------------------------------------------------------------
// The gzip reader on its own.

TEST(GzipReader, ReadsOneMemberAndStopsAtTheRangeEnd)
{
    ScratchDir dir;
    const std::string data = RandomBytes(70000, 1);
    // A valid member right after the range must not be read as a further member.
    const Embedded e = Embed(dir.File("f"), Gzip(data), Padding(333), Gzip("NOT MINE"));
    CGzipReader r;
    ASSERT_TRUE(r.Open(e.path.c_str(), e.position, e.size));
    // There is room for 100 bytes more than the member holds, so the count that Read returns shows
    // where the reader stopped and not where the buffer ended.
    std::string got(data.size() + 100, '\0');
    EXPECT_EQ(r.Read(got.data(), got.size()), static_cast<long>(data.size()));
    got.resize(data.size());
    EXPECT_EQ(got, data);
    // After the last byte a read gives 0 and Failed stays false. A caller tells this sound end
    // from a damaged one, where Read gives -1.
    EXPECT_EQ(r.Read(got.data(), 10), 0);
    EXPECT_FALSE(r.Failed());
    // The reader may fetch input before it is needed, but what it counts as consumed has to stay
    // within the range.
    EXPECT_LE(r.GetConsumed(), e.size);
}

TEST(GzipReader, ConcatenatedMembersReadAsOneStreamWithFullCounts)
{
    ScratchDir dir;
    const std::string data = RandomBytes(5000, 2);
    // Members split at odd offsets; every 512-byte read must still come back whole.
    const std::string section = Gzip(data.substr(0, 700)) + Gzip(data.substr(700, 1)) +
                                Gzip("") + Gzip(data.substr(701, 3000)) + Gzip(data.substr(3701));
    // The five members hold 700, 1, 0, 3000 and 1299 bytes. The second read of 512 covers bytes
    // 512 to 1023 and so draws on four members, one of them empty; a reader that returned at each
    // member's end would give a short count there.
    const Embedded e = Embed(dir.File("f"), section, Padding(10), Padding(10));
    CGzipReader r;
    ASSERT_TRUE(r.Open(e.path.c_str(), e.position, e.size));
    std::string got;
    char buf[512];
    long n;
    while ((n = r.Read(buf, sizeof buf)) > 0) {
        // 5000 bytes make nine full reads (4608 bytes) and a last one of 392. The full count is
        // therefore asked for only while at least 512 bytes were still to come.
        if (got.size() + 512 <= data.size()) {
            EXPECT_EQ(n, 512);
        }
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, data);
    EXPECT_FALSE(r.Failed());
}

TEST(GzipReader, PassesPlainDataThrough)
{
    ScratchDir dir;
    // The 21 characters of text at the front keep the data from starting with the two bytes that
    // mark a gzip member; the random part behind them makes it longer than a small buffer.
    const std::string data = "plain bytes, not gzip" + RandomBytes(40000, 3);
    // A sound gzip member follows directly, so a reader that looked past the range for a member
    // would add "after" to the plain bytes.
    const Embedded e = Embed(dir.File("f"), data, Padding(7), Gzip("after"));
    CGzipReader r;
    ASSERT_TRUE(r.Open(e.path.c_str(), e.position, e.size));
    std::string got(data.size() + 50, '\0');
    EXPECT_EQ(r.Read(got.data(), got.size()), static_cast<long>(data.size()));
    got.resize(data.size());
    EXPECT_EQ(got, data);
}

TEST(GzipReader, IgnoresTrailingBytesAfterTheLastMember)
{
    ScratchDir dir;
    // The zeros do not begin a gzip member. They end the stream quietly: the three bytes come out,
    // the next read gives 0, and nothing counts as failed.
    const Embedded e = Embed(dir.File("f"), Gzip("abc") + std::string(100, '\0'), "", "");
    CGzipReader r;
    ASSERT_TRUE(r.Open(e.path.c_str(), e.position, e.size));
    char buf[64];
    EXPECT_EQ(r.Read(buf, sizeof buf), 3);
    EXPECT_EQ(r.Read(buf, sizeof buf), 0);
    EXPECT_FALSE(r.Failed());
}

TEST(GzipReader, TruncatedMemberIsAnError)
{
    ScratchDir dir;
    const std::string data = RandomBytes(20000, 4);
    const std::string gz = Gzip(data);
    // Random bytes hardly compress, so half of the stream holds roughly half of the data. The
    // member behind the range is sound and must not be taken as the continuation.
    const Embedded e = Embed(dir.File("f"), gz.substr(0, gz.size() / 2), "", Gzip("next"));
    CGzipReader r;
    ASSERT_TRUE(r.Open(e.path.c_str(), e.position, e.size));
    std::string got(data.size(), '\0');
    // This one read meets the cut. It still returns the bytes decoded before it, a short count and
    // not -1, and Failed turns true with it; only the next read, with nothing left to give,
    // returns -1.
    const long n = r.Read(got.data(), got.size());
    EXPECT_LT(n, static_cast<long>(data.size()));
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Read(got.data(), 10), -1);
}

TEST(GzipReader, CutShortStreamHandsOverEverythingZlibHolds)
{
    ScratchDir dir;
    // Long repeats: zlib's output runs far ahead of its input at every cut.
    std::string data;
    // Each round adds 50 random bytes from one of seven seeds and a run of 700 equal letters,
    // 300000 bytes in all. A few input bytes then stand for hundreds of output bytes, so much
    // output is still held back when the input stops.
    for (int i = 0; i < 400; ++i)
        data += RandomBytes(50, static_cast<unsigned>(i % 7)) + std::string(700, static_cast<char>('a' + i % 26));
    const std::string gz = Gzip(data, 9);
    // The cuts run from byte 40 in steps of a 37th of the stream and stay in front of the 8-byte
    // trailer. At least the last byte of the deflate data is gone each time, so no cut leaves a
    // complete stream.
    for (size_t cut = 40; cut < gz.size() - 8; cut += gz.size() / 37) {
        // What zlib itself gives for the cut stream, all of it.
        z_stream zs{};
        // The window bits 15 + 16 make zlib expect the gzip wrapper, the same form that Gzip
        // writes.
        inflateInit2(&zs, 15 + 16);
        std::string expected(data.size(), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
        zs.avail_in = static_cast<uInt>(cut);
        zs.next_out = reinterpret_cast<Bytef*>(expected.data());
        // Room for the whole data, so that inflate stops for want of input and not for want of
        // space; otherwise the expected bytes would end too early.
        zs.avail_out = static_cast<uInt>(expected.size());
        inflate(&zs, Z_SYNC_FLUSH);
        expected.resize(zs.total_out);
        inflateEnd(&zs);

        const Embedded e = Embed(dir.File("f"), gz.substr(0, cut), "", "");
        CGzipReader r;
        ASSERT_TRUE(r.Open(e.path.c_str(), e.position, e.size));
        std::string got;
        char buf[512];
        long n;
        // Small reads make the reader hand over what it holds in many steps. It may report the
        // failure only after the last of these bytes, or got comes out shorter than expected.
        while ((n = r.Read(buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(got.size(), expected.size()) << cut;
        // Compared as a plain bool, since EXPECT_EQ on the strings would print up to 300000 bytes
        // of each on a mismatch.
        EXPECT_TRUE(got == expected) << cut;
        EXPECT_TRUE(r.Failed()) << cut;
    }
}

TEST(GzipReader, DamageDecodedAheadShowsOnlyWhereTheReaderMeetsIt)
{
    ScratchDir dir;
    const std::string data = RandomBytes(20000, 5);
    const std::string gz = Gzip(data);
    // Three quarters of the stream remain, far more than the first read of 100 bytes asks for, so
    // that read can be served in full although the stream is cut.
    const Embedded e = Embed(dir.File("f"), gz.substr(0, gz.size() * 3 / 4), "", "");
    CGzipReader r;
    ASSERT_TRUE(r.Open(e.path.c_str(), e.position, e.size));
    // The decoding ahead has met the cut by now; the bytes before it are still good.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buf[100];
    ASSERT_EQ(r.Read(buf, sizeof buf), 100);
    EXPECT_EQ(std::string(buf, sizeof buf), data.substr(0, 100));
    EXPECT_FALSE(r.Failed());
    std::string rest(data.size(), '\0');
    // A whole stream would have 19900 bytes left. The cut leaves fewer, and it is this read, the
    // first to run into it, that turns Failed on.
    EXPECT_LT(r.Read(rest.data(), rest.size()), static_cast<long>(data.size() - 100));
    EXPECT_TRUE(r.Failed());
}

TEST(GzipReader, CloseInTheMiddleEndsTheDecodingAndTheReaderOpensAgain)
{
    ScratchDir dir;
    // Far more than the decoding ahead holds, so its thread is waiting for room at the close.
    const std::string data = RandomBytes(3 << 20, 6);
    const Embedded e = Embed(dir.File("f"), Gzip(data), "", "");
    CGzipReader r;
    // Three rounds on the same object: each Open has to begin at the first byte again, with
    // nothing kept from the stream that was closed halfway.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(r.Open(e.path.c_str(), e.position, e.size));
        char buf[4096];
        ASSERT_EQ(r.Read(buf, sizeof buf), static_cast<long>(sizeof buf));
        EXPECT_EQ(std::string(buf, sizeof buf), data.substr(0, sizeof buf));
        // Random data does not shrink, so the section is a little over 3 MiB. After one read of
        // 4096 bytes the reader must not have taken it all, which shows that decoding ahead has a
        // limit.
        EXPECT_LT(r.GetConsumed(), e.size);
        EXPECT_TRUE(r.Close());
        // A closed reader gives 0, as at the end of a stream, and not -1. Bytes decoded before the
        // close must not come out any more.
        EXPECT_EQ(r.Read(buf, sizeof buf), 0);
    }
}

TEST(GzipReader, EmptyAndNegativeRanges)
{
    ScratchDir dir;
    WriteBytes(dir.File("f"), Gzip("abc"));
    CGzipReader r;
    // A negative size, a negative position and a path without a file are each refused by Open, and
    // the same object can still be opened afterwards.
    EXPECT_FALSE(r.Open(dir.File("f").c_str(), 0, -1));
    EXPECT_FALSE(r.Open(dir.File("f").c_str(), -5, 3));
    EXPECT_FALSE(r.Open(dir.File("missing").c_str(), 0, 3));
    // A range of no bytes is not an error: it opens and reads as an empty stream, although the
    // file itself holds a member at that position.
    ASSERT_TRUE(r.Open(dir.File("f").c_str(), 0, 0));
    char buf[8];
    EXPECT_EQ(r.Read(buf, sizeof buf), 0);
    // A range that runs past the end of the file ends with the file.
    ASSERT_TRUE(r.Open(dir.File("f").c_str(), 0, 1 << 20));
    EXPECT_EQ(r.Read(buf, sizeof buf), 3);
}

// ---------------------------------------------------------------------------------------
// tar.gz

TEST(TgzArchive, NamesModesSizesAndDataAtAnOffset)
{
    ScratchDir dir;
    // 4099 is 8 * 512 + 3, so the section does not begin on a multiple of 512 in the file: the tar
    // blocks have to be counted from the start of the section. The archive behind it holds an
    // entry that would show up in the names if the walk ran on.
    const Embedded e = Embed(dir.File("setup"), Gzip(SampleTar()), Padding(4099), Gzip(TarEntry("intruder", "x")));
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    ASSERT_EQ(Names(seen), (std::vector<std::string>{"app/", "app/index.php", "app/empty.txt",
                                                      "app/lib/x.php", kLongName, "app/run.sh"}));
    // The mode text ends in a blank, after the type letter and the nine permission letters; the
    // octal text has no leading zeros.
    EXPECT_EQ(seen[0].mode, "drwxr-xr-x ");
    EXPECT_EQ(seen[0].octal, "755");
    EXPECT_EQ(seen[1].mode, "-rw-r--r-- ");
    EXPECT_EQ(seen[1].octal, "644");
    EXPECT_EQ(seen[1].data, "<?php echo 'hello';\n");
    EXPECT_EQ(seen[1].size, 20);
    EXPECT_EQ(seen[2].size, 0);
    EXPECT_EQ(seen[2].data, "");
    EXPECT_EQ(seen[3].data, "x-php");
    EXPECT_EQ(seen[4].data, "long");
    EXPECT_EQ(seen[5].mode, "-rwxr-xr-x ");
    EXPECT_EQ(seen[5].data, std::string(1500, 'r'));
    EXPECT_EQ(a.GetRefusedCount(), 0);
    EXPECT_FALSE(a.Damaged());
    EXPECT_TRUE(a.Close());
}

TEST(TgzArchive, EmptyEntryDeliversNothingOnFirstRead)
{
    ScratchDir dir;
    const Embedded e = Embed(dir.File("f"), Gzip(TarEntry("zero", "") + TarEntry("one", "1") + TarEnd()), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    archive_entry entry;
    ASSERT_TRUE(a.NextEntry(&entry));
    char buf[16];
    ASSERT_NE(a.GetEntryStream(), nullptr);
    // An entry of size 0 has a stream too. Its first read has to give 0: the bytes that follow in
    // the tar belong to the header of "one".
    EXPECT_EQ(a.GetEntryStream()->Read(buf, sizeof buf), 0);
    ASSERT_TRUE(a.NextEntry(&entry));
    EXPECT_STREQ(entry.name, "one");
    EXPECT_EQ(a.GetEntryStream()->Read(buf, sizeof buf), 1);
}

TEST(TgzArchive, ModeTextTable)
{
    // The set-user-ID, set-group-ID and sticky bits share a place with an execute bit. With that
    // bit set the letter is small, without it large: 4755 gives "rws", 2644 gives "r-S" for the
    // group, 1777 ends in "t" and 1776 in "T". The first octal digits choose the type letter.
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {0100644, "-rw-r--r-- "}, {040755, "drwxr-xr-x "}, {0104755, "-rwsr-xr-x "},
        {0102644, "-rw-r-Sr-- "}, {041777, "drwxrwxrwt "}, {041776, "drwxrwxrwT "},
        {0120777, "lrwxrwxrwx "}, {0100000, "---------- "},
    };
    for (const auto& [mode, text] : cases)
        EXPECT_EQ(tgz_archive::ModeText(mode), text) << std::oct << mode;
}

TEST(TgzArchive, PlainTarInASectionReadsTheSame)
{
    ScratchDir dir;
    // There is no gzip layer here: the bytes reach the tar reader as they are. A second sample
    // follows directly, so a reader that ignored the range would walk more than six entries.
    const Embedded e = Embed(dir.File("f"), SampleTar(), Padding(100), SampleTar());
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.back().data, std::string(1500, 'r'));
}

TEST(TgzArchive, MemberBoundaryInsideAHeader)
{
    ScratchDir dir;
    const std::string tar = SampleTar();
    // Boundaries at odd places: inside the second header, inside data, inside the end marker.
    const std::string section = Gzip(tar.substr(0, 700)) + Gzip(tar.substr(700, 1111)) +
                                Gzip(tar.substr(1811, tar.size() - 1811 - 300)) + Gzip(tar.substr(tar.size() - 300));
    // In the 8192 bytes of the sample, byte 700 falls into the second header (512 to 1023) and
    // byte 7892 into the end marker, which begins at 7168. A header is sound only if the bytes of
    // two members are joined to a full block.
    const Embedded e = Embed(dir.File("f"), section, Padding(1), Padding(1));
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    // Pieces of 333 bytes do not line up with the blocks of 512: the 1500 bytes of app/run.sh take
    // four full reads and one of 168.
    const std::vector<Seen> seen = Walk(a, 333);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[3].name, "app/lib/x.php");
    EXPECT_EQ(seen[5].data, std::string(1500, 'r'));
    EXPECT_FALSE(a.Damaged());
}

TEST(TgzArchive, LastEntryEndingAtTheRangeEndAndNoEndMarker)
{
    ScratchDir dir;
    // The data of "b" fills its block exactly, so the tar ends with the last data byte: no padding
    // and no end marker. The walk has to end there and not go on to the entry "c" in the bytes
    // behind the section.
    const std::string tar = TarEntry("a", "aaa") + TarEntry("b", std::string(512, 'b'));
    const Embedded e = Embed(dir.File("f"), Gzip(tar), Padding(9), Gzip(TarEntry("c", "c") + TarEnd()));
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    EXPECT_EQ(Names(seen), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(seen[1].data, std::string(512, 'b'));
}

TEST(TgzArchive, PrefixIgnoredInGnuHeadersAndFolderGetsSlash)
{
    ScratchDir dir;
    // Old GNU headers keep other fields where ustar has its prefix.
    const std::string tar = TarHeader("file", 0644, 0, '0', "garbage", true) + TarHeader("folder", 0755, 0, '5') + TarEnd();
    const Embedded e = Embed(dir.File("f"), Gzip(tar), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    // "garbage" is left out because the header has the GNU magic; a POSIX header would have given
    // "garbage/file". The second header has type '5' and a name without a slash, and the reader
    // adds one so that folders can be told by their names.
    EXPECT_EQ(Names(seen), (std::vector<std::string>{"file", "folder/"}));
    EXPECT_EQ(seen[1].mode, "drwxr-xr-x ");
}

TEST(TgzArchive, PartialReadThenSkipTakesOnlyTheRest)
{
    ScratchDir dir;
    const std::string big = RandomBytes(5000, 5);
    const Embedded e = Embed(dir.File("f"), Gzip(TarEntry("big", big) + TarEntry("next", "after") + TarEnd()), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    archive_entry entry;
    ASSERT_TRUE(a.NextEntry(&entry));
    char buf[10];
    // Takes 10 of the 5000 bytes, so the entry's stream stands in the middle of the data when the
    // skip comes.
    ASSERT_EQ(a.GetEntryStream()->Read(buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), big.substr(0, 10));
    // 4990 bytes are left, and 120 more pad the data to 5120. A skip that counted the full size
    // again would run over the next header, and "next" would not be found.
    EXPECT_TRUE(a.SkipEntry(entry));
    ASSERT_TRUE(a.NextEntry(&entry));
    EXPECT_STREQ(entry.name, "next");
    ASSERT_EQ(a.GetEntryStream()->Read(buf, 10), 5);
    EXPECT_EQ(std::string(buf, 5), "after");
}

TEST(TgzArchive, NextEntryWithoutReadingConsumesTheData)
{
    ScratchDir dir;
    const Embedded e = Embed(dir.File("f"), Gzip(TarEntry("a", std::string(3000, 'a')) + TarEntry("b", "bb") + TarEnd()), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    archive_entry entry;
    ASSERT_TRUE(a.NextEntry(&entry));
    // The second call has to pass over the 3000 unread bytes of "a" and the 72 that pad them to
    // 3072 before it can read a header.
    ASSERT_TRUE(a.NextEntry(&entry));
    EXPECT_STREQ(entry.name, "b");
    char buf[4];
    EXPECT_EQ(a.GetEntryStream()->Read(buf, 4), 2);
    // The entry "bb" was the last one, and the end marker behind it makes NextEntry give false.
    EXPECT_FALSE(a.NextEntry(&entry));
}

TEST(TgzArchive, SecondReaderRefusedUntilClose)
{
    ScratchDir dir;
    const Embedded e = Embed(dir.File("f"), Gzip(SampleTar()), "", "");
    tgz_archive first, second;
    ASSERT_TRUE(first.OpenSection(e.path.c_str(), e.position, e.size));
    // The count belongs to the class and not to an object: it is what makes the second open fail
    // while the first reader is open, and Close gives the place back.
    EXPECT_EQ(tgz_archive::OpenCount(), 1);
    EXPECT_FALSE(second.OpenSection(e.path.c_str(), e.position, e.size));
    // One reader of the other kind may be open at the same time.
    zip_archive z;
    const Embedded ze = Embed(dir.File("z"), Zip({{"a", "a"}}), "", "");
    EXPECT_TRUE(z.OpenSection(ze.path.c_str(), ze.position, ze.size));
    first.Close();
    EXPECT_EQ(tgz_archive::OpenCount(), 0);
    ASSERT_TRUE(second.OpenSection(e.path.c_str(), e.position, e.size));
    EXPECT_EQ(Walk(second).size(), 6u);
}

TEST(TgzArchive, DamageEndsTheWalkWithoutCrash)
{
    ScratchDir dir;
    const std::string big = RandomBytes(30000, 6);
    const std::string gz = Gzip(TarEntry("a", "first") + TarEntry("big", big) + TarEntry("c", "c") + TarEnd(), 1);
    // Two thirds of the stream end within the 30000 random bytes of "big", after its header. The
    // bytes behind the range are a sound archive with an entry "c", which must not be taken for
    // the rest.
    const Embedded e = Embed(dir.File("f"), gz.substr(0, gz.size() * 2 / 3), "", Gzip(TarEntry("c", "c")));
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    archive_entry entry;
    ASSERT_TRUE(a.NextEntry(&entry));
    ASSERT_TRUE(a.NextEntry(&entry));
    EXPECT_STREQ(entry.name, "big");
    // Skipping reads through the data, since a gzip stream has no way to jump ahead. It meets the
    // cut and gives false, and from then on the walk yields no further entry.
    EXPECT_FALSE(a.SkipEntry(entry));
    EXPECT_FALSE(a.NextEntry(&entry));
    EXPECT_TRUE(a.Damaged());
}

TEST(TgzArchive, BadHeaderChecksumEndsTheWalk)
{
    ScratchDir dir;
    std::string second = TarEntry("b", "b");
    // Byte 10 lies in the name field behind the NUL that ends "b". The name still reads the same,
    // so only the header's checksum, which covers that byte, shows the change.
    second[10] ^= 0x55;
    const Embedded e = Embed(dir.File("f"), Gzip(TarEntry("a", "a") + second + TarEnd()), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    EXPECT_EQ(Walk(a).size(), 1u);
    EXPECT_TRUE(a.Damaged());
}

TEST(TgzArchive, NegativeOrMissingRangeRefused)
{
    ScratchDir dir;
    const Embedded e = Embed(dir.File("f"), Gzip(SampleTar()), "", "");
    tgz_archive a;
    EXPECT_FALSE(a.OpenSection(e.path.c_str(), e.position, -20));
    EXPECT_FALSE(a.OpenSection(e.path.c_str(), -1, 20));
    EXPECT_FALSE(a.OpenSection(dir.File("missing").c_str(), 0, 20));
    // A refused open must not keep the one place for an open reader, or the next open would fail
    // as well.
    EXPECT_EQ(tgz_archive::OpenCount(), 0);
    // An empty range opens and holds nothing.
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), 0, 0));
    archive_entry entry;
    EXPECT_FALSE(a.NextEntry(&entry));
}

TEST(TgzArchive, HugeLongNameHeaderIsDamageNotAnAllocation)
{
    ScratchDir dir;
    // Eleven octal sevens are 8589934591 bytes, close to 8 GiB, with a single block of data behind
    // the header. The size has to be checked before memory is asked for.
    const std::string tar = TarHeader("././@LongLink", 0, 077777777777ull, 'L', "", true) + Padded("x") + TarEnd();
    const Embedded e = Embed(dir.File("f"), Gzip(tar), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    archive_entry entry;
    EXPECT_FALSE(a.NextEntry(&entry));
    EXPECT_TRUE(a.Damaged());
}

TEST(TgzArchive, LongNameWithoutTerminatorStaysInItsBuffer)
{
    ScratchDir dir;
    const std::string name(512, 'q');  // exactly one block, no NUL
    const std::string tar = TarHeader("././@LongLink", 0, name.size(), 'L', "", true) + name +
                            TarHeader("q", 0644, 1, '0', "", true) + Padded("Q") + TarEnd();
    const Embedded e = Embed(dir.File("f"), Gzip(tar), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    ASSERT_EQ(seen.size(), 1u);
    // The name fills its block to the last byte, so its end can come only from the size in the
    // header; looking for a NUL would run on into the next header. The name "q" in the entry's own
    // header gives way to the long one.
    EXPECT_EQ(seen[0].name, name);
    EXPECT_EQ(seen[0].data, "Q");
}

TEST(TgzArchive, DamageAfterTheEndMarkerIsSeen)
{
    ScratchDir dir;
    const std::string tar = TarEntry("a", "first") + TarEntry("b", RandomBytes(3000, 21)) + TarEnd();
    // Stored deflate blocks: a flipped data bit changes the data and nothing else.
    const std::string gz = Gzip(tar, 0);
    // A gzip member ends with 8 bytes, the CRC-32 in the first four and the length in the last
    // four. So trailer + 1 hits the first and trailer + 5 the second. 1200 bytes back lie beyond
    // the end marker (1024) and the padding of "b" (72), about 104 bytes before the end of its
    // data.
    const size_t trailer = gz.size() - 8;
    const struct {
        const char* what;
        size_t at;
    } cases[] = {{"CRC-32", trailer + 1}, {"length", trailer + 5}, {"data of the last entry", trailer - 1200}};
    for (const auto& c : cases) {
        std::string bytes = gz;
        bytes[c.at] ^= 0x04;
        const Embedded e = Embed(dir.File("f"), bytes, Padding(3), Gzip(TarEnd()));
        tgz_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        // Every entry comes out whole in size; only the end of the gzip stream shows damage.
        const std::vector<Seen> seen = Walk(a);
        EXPECT_EQ(Names(seen), (std::vector<std::string>{"a", "b"})) << c.what;
        EXPECT_TRUE(a.Damaged()) << c.what;
        // The damage text has to name the place. The entries were already handed out by then, so a
        // caller must ask Damaged after the walk and not trust the entries alone.
        EXPECT_NE(a.GetDamage().find("after the last entry"), std::string::npos) << c.what << ": " << a.GetDamage();
        a.Close();
        EXPECT_TRUE(a.Damaged()) << "kept after Close";
    }
    // The same archive unharmed, and the next open starts clean.
    const Embedded e = Embed(dir.File("f"), gz, "", "");
    // A new reader on the same path: with the trailer intact the walk must end without damage and
    // with an empty damage text.
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    EXPECT_EQ(Walk(a).size(), 2u);
    EXPECT_FALSE(a.Damaged());
    EXPECT_EQ(a.GetDamage(), "");
}

TEST(TgzArchive, PaxHeadersGiveNameLinkAndSize)
{
    ScratchDir dir;
    const std::string longPath = "app/" + std::string(130, 'p') + "/deep.php";
    std::string tar;
    // Python's tarfile and tar --format=posix: the header fields hold a cut or ASCII-only form.
    tar += PaxHeader(PaxRecord("path", longPath) + PaxRecord("mtime", "1700000000.5"));
    // The header can hold only the first 100 of the 143 characters of longPath. The pax record in
    // front of it has the full path and takes its place, for this one entry.
    tar += TarHeader(longPath.substr(0, 100), 0644, 4, '0') + Padded("long");
    tar += PaxHeader(PaxRecord("path", "app/caf\xc3\xa9.php"));
    tar += TarHeader("app/caf?.php", 0644, 3, '0') + Padded("cafe");
    // A size in the pax header wins over the header's field.
    tar += PaxHeader(PaxRecord("size", "600"));
    // PaxRecord wrote this as "12 size=600\n". The header itself says 1, and a reader that went by
    // it would step over one block of 512 and take the second block of data for a header.
    tar += TarHeader("app/sized", 0644, 1, '0') + Padded(std::string(600, 's'));
    // A folder whose pax path has no slash yet.
    tar += PaxHeader(PaxRecord("path", "app/folder"));
    // The name from the pax record has no slash either; the one at the end of "app/folder/" comes
    // from the type '5', so it has to be added after the record is applied.
    tar += TarHeader("app/fold", 0755, 0, '5');
    tar += TarEntry("app/plain.txt", "plain");
    tar += TarEnd();
    const Embedded e = Embed(dir.File("f"), Gzip(tar), Padding(5), "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    ASSERT_EQ(Names(seen), (std::vector<std::string>{longPath, "app/caf\xc3\xa9.php", "app/sized", "app/folder/",
                                                      "app/plain.txt"}));
    EXPECT_EQ(seen[0].data, "long");
    // Four bytes were written but the header states 3, so "caf" is the right result; the fourth is
    // treated as padding.
    EXPECT_EQ(seen[1].data, "caf");
    EXPECT_EQ(seen[2].size, 600);
    EXPECT_EQ(seen[2].data, std::string(600, 's'));
    EXPECT_EQ(seen[3].mode, "drwxr-xr-x ");
    EXPECT_EQ(seen[4].data, "plain");
    EXPECT_FALSE(a.Damaged());
}

TEST(TgzArchive, GlobalPaxHeaderHoldsUntilTakenBack)
{
    ScratchDir dir;
    std::string tar;
    tar += PaxHeader(PaxRecord("comment", "made by a test"), 'g');
    tar += TarEntry("one", "1");
    tar += PaxHeader(PaxRecord("size", "2"), 'g');
    // The header states 0, the global record 2. The size that counts is 2, so "22" is read and its
    // block is passed over; with 0 that block would be read as a header.
    tar += TarHeader("two", 0644, 0, '0') + Padded("22");
    // A record with an empty value withdraws the global one. The next entry then goes by its own
    // header again: three bytes "333", where a global size still in force would give "33".
    tar += PaxHeader(PaxRecord("size", ""), 'g');
    tar += TarEntry("three", "333");
    tar += TarEnd();
    const Embedded e = Embed(dir.File("f"), Gzip(tar), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    ASSERT_EQ(Names(seen), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(seen[1].data, "22");
    EXPECT_EQ(seen[2].data, "333");
    EXPECT_FALSE(a.Damaged());
}

TEST(TgzArchive, EntriesThatAreNoFileNorFolderAreSkippedAndNamed)
{
    ScratchDir dir;
    const struct {
        std::string entry;
        std::string damage;  // what the reader says of it
    } cases[] = {
        {TarHeader("app/hard", 0644, 0, '1'), "app/hard is a hard link"},
        {[] {
             std::string h = TarHeader("app/soft", 0777, 0, '2');
             // Byte 157 is where the link name field begins. The 16 characters are copied without
             // a NUL, which the zeros already in the field supply.
             std::memcpy(&h[157], "../../etc/passwd", 16);
             // The checksum again, over the link name.
             std::memset(&h[148], ' ', 8);
             unsigned sum = 0;
             for (unsigned char c : h)
                 sum += c;
             // Six octal digits and a NUL fill bytes 148 to 154, and the blank goes to 155, as in
             // WithChecksum. The sum was taken with the whole field as blanks.
             std::snprintf(&h[148], 8, "%06o", sum);
             h[155] = ' ';
             return h;
         }(),
         "app/soft is a symbolic link to ../../etc/passwd"},
        {PaxHeader(PaxRecord("linkpath", "target.php")) + TarHeader("app/pax-link", 0777, 0, '2'),
         "app/pax-link is a symbolic link to target.php"},
        {TarHeader("app/char", 0644, 0, '3'), "app/char is a character device"},
        {TarHeader("app/block", 0644, 0, '4'), "app/block is a block device"},
        {TarHeader("app/fifo", 0644, 0, '6'), "app/fifo is a FIFO"},
        {TarHeader("app/sparse", 0644, 0, 'S'), "app/sparse is an entry of type 'S'"},
    };
    // Each case stands between two plain files. That "app/z" still comes shows that the walk finds
    // the next header after passing over an entry it does not hand out.
    for (const auto& c : cases) {
        const Embedded e = Embed(dir.File("f"), Gzip(TarEntry("app/a", "a") + c.entry + TarEntry("app/z", "z") + TarEnd()), "", "");
        tgz_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        std::vector<std::string> lines;
        // The sink is set for all readers and keeps a reference to lines, which ends with this
        // round of the loop. It therefore has to be taken back before the round is over.
        archive::SetLogSink([&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(Names(Walk(a)), (std::vector<std::string>{"app/a", "app/z"})) << c.damage;
        archive::SetLogSink(nullptr);
        // An entry of another type is counted and logged but is not damage: the archive is sound,
        // it only holds something the reader does not hand out.
        EXPECT_FALSE(a.Damaged());
        EXPECT_EQ(a.GetUnsupportedCount(), 1);
        EXPECT_EQ(a.GetFirstUnsupported(), c.damage);
        EXPECT_EQ(lines, std::vector<std::string>{"Archive entry skipped, it cannot be installed: " + c.damage + "\n"});
    }
}

TEST(TgzArchive, CraftedLongNameSizesNeverReachTheAllocator)
{
    ScratchDir dir;
    // libtar reads the size field with a scanf: a tab first, or twelve digits with no end that
    // run on into the next field. The reader takes such headers in itself, within the field.
    auto withSize = [](std::string h, const std::string& field) {
        // Puts raw bytes into the size field and then counts the checksum again, so that the
        // header is turned down for its size and not for a wrong sum.
        std::memcpy(&h[124], field.data(), field.size());
        std::memset(&h[148], ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : h)
            sum += c;
        std::snprintf(&h[148], 8, "%06o", sum);
        h[155] = ' ';
        return h;
    };
    const std::string tabbed = withSize(TarHeader("././@LongLink", 0, 0, 'L', "", true), "\t0000001000");
    // Twelve digits fill the field from byte 124 to 135 and leave no place for a NUL or blank. A
    // reader of text without a width would go on into the mtime at 136.
    const std::string runOn = withSize(TarHeader("././@LongLink", 0, 0, 'L', "", true), "777777777777");
    // One byte more than 64 KiB for a long name, and below one more than 1 MiB for pax records.
    // Both headers are well formed, so only their sizes speak against them.
    const std::string huge = TarHeader("././@LongLink", 0, 65537, 'L', "", true);
    const std::string bigPax = TarHeader("PaxHeaders/x", 0644, (1 << 20) + 1, 'x');
    for (const std::string& header : {tabbed, runOn, huge, bigPax}) {
        const Embedded e = Embed(dir.File("f"), Gzip(header + std::string(512, 'n') + TarEntry("after", "x") + TarEnd()), "", "");
        tgz_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        // Whether the reader gives up or goes on is left open. If "after" is handed out it may
        // hold its one byte at most, and the bad header must show either as damage or as a refused
        // name.
        for (const Seen& s : Walk(a))
            EXPECT_LE(s.data.size(), 1u);
        EXPECT_TRUE(a.Damaged() || a.GetRefusedCount() > 0);
        a.Close();
    }
    // A long name exactly at its cap still reads.
    const std::string name = "a/" + std::string(1000, 'b');
    // The name has 1002 characters and the stated size is 1003 with the NUL, which pads to two
    // blocks. The entry's own header repeats the first 100 characters only.
    const std::string tar = TarHeader("././@LongLink", 0, name.size() + 1, 'L', "", true) + Padded(name + '\0') +
                            TarHeader(name.substr(0, 100), 0644, 1, '0', "", true) + Padded("Q") + TarEnd();
    const Embedded e = Embed(dir.File("f"), Gzip(tar), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    ASSERT_EQ(Names(seen), std::vector<std::string>{name});
    EXPECT_EQ(seen[0].data, "Q");
    EXPECT_FALSE(a.Damaged());
}

TEST(TgzArchive, MalformedPaxRecordsAreDamage)
{
    ScratchDir dir;
    // The stated length counts the whole record with its own digits, the blank and the line end.
    // "12 size=1x2\n" is 12 bytes long, so only its value is wrong, while "5 a=b" is over after
    // five bytes without a line end.
    const std::vector<std::string> bad = {
        "5 a=b",                   // no line end within the length
        "99 path=x\n",             // longer than the header
        "x path=x\n",              // no length
        "9 pathx\n",               // no "="
        "2 \n",                    // shorter than a record can be
        "12 size=1x2\n",           // not a number
    };
    for (const std::string& records : bad) {
        const Embedded e = Embed(dir.File("f"), Gzip(PaxHeader(records) + TarEntry("f", "data") + TarEnd()), "", "");
        tgz_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        // The records are meant for the entry that follows, so that entry must not be handed out:
        // its name or size could be other than the header says.
        EXPECT_TRUE(Walk(a).empty()) << records;
        EXPECT_TRUE(a.Damaged()) << records;
    }
}

// ---------------------------------------------------------------------------------------
// Refused names, for both kinds: skipped by NextEntry, counted, the next entries intact.

TEST(ArchiveNames, AcceptableNameTable)
{
    // For this check "\\" counts as a separator like "/": "a\\..\\x" and a leading "\\" are
    // refused. A backslash inside a plain name is no reason to refuse it, as the later test of
    // backslashes shows. The longest accepted name has 1023 characters.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a/b.php", true},      {"a/", true},          {"./a", true},
        {"../x", false},        {"/etc/x", false},     {"a/../../x", false},
        {"a\\..\\x", false},    {"\\x", false},        {"C:x", false},
        {"a/\x01b", false},     {"", false},           {"..", false},
        {std::string(1023, 'a'), true},                {std::string(1024, 'a'), false},
    };
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(archive::IsAcceptableName(name), ok) << name;
}

TEST(ArchiveNames, TgzSkipsTraversalAndKeepsTheRest)
{
    ScratchDir dir;
    std::string tar;
    tar += TarEntry("ok1", "one");
    tar += TarEntry("../x", "evil1");
    // The data of a refused entry has to be passed over too. Here it is 700 bytes, two blocks, so
    // stepping over the header alone would leave the walk inside the data.
    tar += TarEntry("/etc/x", std::string(700, 'e'));
    tar += TarEntry("a/../../x", "evil3");
    tar += TarEntry("a\\..\\x", "evil4");
    tar += TarEntry("ctl\x07name", "evil5");
    // 1100 characters are written with a GNU long-name header, so the whole name reaches the
    // reader and is refused for its length. It is not cut to one that would pass.
    tar += TarEntry(std::string(1100, 'L'), "evil6");
    tar += TarEntry("ok2", "two");
    tar += TarEnd();
    std::vector<std::string> lines;
    archive::SetLogSink([&](const std::string& line) { lines.push_back(line); });
    const Embedded e = Embed(dir.File("f"), Gzip(tar), Padding(5), "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    archive::SetLogSink(nullptr);
    ASSERT_EQ(Names(seen), (std::vector<std::string>{"ok1", "ok2"}));
    EXPECT_EQ(seen[0].data, "one");
    EXPECT_EQ(seen[1].data, "two");
    // Six of the eight entries are refused, with one log line for each. The name kept is that of
    // the first, so later refusals must not overwrite it.
    EXPECT_EQ(a.GetRefusedCount(), 6);
    EXPECT_EQ(a.GetFirstRefusedName(), "../x");
    EXPECT_EQ(lines.size(), 6u);
    a.Close();
    // Still readable after Close, cleared by the next open.
    EXPECT_EQ(a.GetRefusedCount(), 6);
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    EXPECT_EQ(a.GetRefusedCount(), 0);
    EXPECT_EQ(a.GetFirstRefusedName(), "");
}

// "\\" is a character of a tar name and of a zip name made on Unix; a zip made on DOS, OS/2 or
// Windows writes it between folders, and its names are handed out with "/".
TEST(ArchiveNames, BackslashSeparatesOnlyInZipsMadeOnDos)
{
    ScratchDir dir;
    // In a tar the backslash stays part of the file name: "back\\slash.txt" is one file in
    // app/dir, not a folder "back" with a file in it.
    const std::string tar = TarEntry("app/dir/back\\slash.txt", "bs") + TarEntry("app/dir/", "") + TarEnd();
    const Embedded t = Embed(dir.File("t"), Gzip(tar), Padding(7), "");
    tgz_archive tgz;
    ASSERT_TRUE(tgz.OpenSection(t.path.c_str(), t.position, t.size));
    const std::vector<Seen> fromTar = Walk(tgz);
    EXPECT_EQ(Names(fromTar), (std::vector<std::string>{"app/dir/back\\slash.txt", "app/dir/"}));
    ASSERT_EQ(fromTar.size(), 2u);
    EXPECT_EQ(fromTar[0].data, "bs");
    EXPECT_TRUE(tgz.Close());

    struct Case {
        unsigned host;
        std::vector<std::string> names;
    };
    // The first number is the host byte of "version made by". For 0, 10 and 14 the names come out
    // with "/", for 3 and 19 they stay as written. The same three names are stored for each host,
    // so only that byte decides.
    const std::vector<Case> cases = {
        {3, {"app\\dir\\", "app\\dir\\back\\slash.txt", "app/x\\y"}},
        {0, {"app/dir/", "app/dir/back/slash.txt", "app/x/y"}},
        {10, {"app/dir/", "app/dir/back/slash.txt", "app/x/y"}},
        {14, {"app/dir/", "app/dir/back/slash.txt", "app/x/y"}},
        {19, {"app\\dir\\", "app\\dir\\back\\slash.txt", "app/x\\y"}},
    };
    for (const Case& c : cases) {
        // The fixture takes only a name ending in "/" for a folder, so "app\\dir\\" is written
        // like an ordinary empty file. The reader has to make "app/dir/" of it from the name and
        // the host byte.
        const Embedded z = Embed(dir.File("z" + std::to_string(c.host)),
                                 Zip({{"app\\dir\\", "", true, c.host},
                                      {"app\\dir\\back\\slash.txt", "bs", true, c.host},
                                      {"app/x\\y", "xy", true, c.host}}),
                                 Padding(9), "");
        zip_archive zip;
        ASSERT_TRUE(zip.OpenSection(z.path.c_str(), z.position, z.size)) << c.host;
        const std::vector<Seen> seen = Walk(zip);
        EXPECT_EQ(Names(seen), c.names) << c.host;
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1].data, "bs");
        EXPECT_EQ(zip.GetRefusedCount(), 0);
        EXPECT_FALSE(zip.Damaged());
        EXPECT_TRUE(zip.Close());
    }
}

TEST(ArchiveNames, ZipSkipsTraversalAndKeepsTheRest)
{
    ScratchDir dir;
    const Embedded e = Embed(dir.File("f"),
                             Zip({{"ok1", "one"}, {"../x", "e1"}, {"/etc/x", "e2"}, {"a/../../x", "e3"},
                                  {"a\\..\\x", "e4"}, {"ok2", "two"}}),
                             Padding(64), Padding(64));
    zip_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    ASSERT_EQ(Names(seen), (std::vector<std::string>{"ok1", "ok2"}));
    EXPECT_EQ(seen[0].data, "one");
    EXPECT_EQ(seen[1].data, "two");
    // Four refusals: "../x", "/etc/x" and the two names with ".." in the middle. The last one is
    // refused even though these records are made on Unix, where "\\" is no separator.
    EXPECT_EQ(a.GetRefusedCount(), 4);
    EXPECT_EQ(a.GetFirstRefusedName(), "../x");
}

// ---------------------------------------------------------------------------------------
// zip

TEST(ZipArchive, EntriesAndDataAtAnOffset)
{
    ScratchDir dir;
    const std::string big = RandomBytes(100000, 7);
    const Embedded e = Embed(dir.File("setup"),
                             Zip({{"app/", ""}, {"app/index.php", "<?php\n"}, {"app/empty", ""},
                                  {"app/big.bin", big}, {"app/stored.txt", "stored", false}}),
                             Padding(5000), Zip({{"intruder", "x"}}));
    zip_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    EXPECT_EQ(zip_archive::OpenCount(), 1);
    // Pieces of 4096 bytes make the 100000 bytes of app/big.bin come in 24 full reads and one of
    // 1696, so the decoder's state has to last from one read to the next.
    const std::vector<Seen> seen = Walk(a, 4096);
    ASSERT_EQ(Names(seen), (std::vector<std::string>{"app/", "app/index.php", "app/empty", "app/big.bin",
                                                      "app/stored.txt"}));
    // The zip reader gives no mode: both texts are empty. Code that uses modes has to expect this
    // and cannot parse the octal text unseen.
    EXPECT_EQ(seen[0].mode, "");
    EXPECT_EQ(seen[0].octal, "");
    EXPECT_EQ(seen[1].data, "<?php\n");
    EXPECT_EQ(seen[2].size, 0);
    EXPECT_EQ(seen[2].data, "");
    EXPECT_EQ(seen[3].size, 100000);
    EXPECT_EQ(seen[3].data, big);
    EXPECT_EQ(seen[4].data, "stored");
    EXPECT_TRUE(a.Close());
    EXPECT_EQ(zip_archive::OpenCount(), 0);
}

TEST(ZipArchive, LongNamesAreKeptWhole)
{
    ScratchDir dir;
    // The two names share their first 115 characters, slash included. If names were cut at 100, as
    // in a plain tar header, both entries would come out with the same one.
    const std::string stem = "app/" + std::string(110, 's');
    const Embedded e = Embed(dir.File("f"), Zip({{stem + "/one.php", "1"}, {stem + "/two.php", "2"}}), "", "");
    zip_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    ASSERT_EQ(Names(seen), (std::vector<std::string>{stem + "/one.php", stem + "/two.php"}));
    EXPECT_EQ(seen[0].data, "1");
    EXPECT_EQ(seen[1].data, "2");
}

TEST(ZipArchive, NonZipRefusedAndALaterZipOpens)
{
    ScratchDir dir;
    // Taken before the first open, so that the count after the refusal shows whether the file was
    // closed again. Embed closes its own file before it returns.
    const int fdsBefore = OpenDescriptors();
    const Embedded bad = Embed(dir.File("bad"), Gzip(SampleTar()), Padding(100), "");
    zip_archive a;
    EXPECT_FALSE(a.OpenSection(bad.path.c_str(), bad.position, bad.size));
    // A refused open leaves a nonzero reason behind, and the same object can then be opened on a
    // sound zip.
    EXPECT_NE(a.GetOpenError(), 0);
    EXPECT_EQ(zip_archive::OpenCount(), 0);
    EXPECT_EQ(OpenDescriptors(), fdsBefore);
    const Embedded good = Embed(dir.File("good"), Zip({{"a", "A"}}), Padding(100), "");
    ASSERT_TRUE(a.OpenSection(good.path.c_str(), good.position, good.size));
    EXPECT_EQ(Walk(a).size(), 1u);
}

TEST(ZipArchive, SecondReaderRefusedUntilClose)
{
    ScratchDir dir;
    const Embedded e = Embed(dir.File("f"), Zip({{"a", "A"}}), "", "");
    zip_archive first, second;
    ASSERT_TRUE(first.OpenSection(e.path.c_str(), e.position, e.size));
    // The same rule as for tar.gz, with a count of its own: one open zip reader at a time, and the
    // place is free again after Close.
    EXPECT_FALSE(second.OpenSection(e.path.c_str(), e.position, e.size));
    first.Close();
    EXPECT_TRUE(second.OpenSection(e.path.c_str(), e.position, e.size));
}

TEST(ZipArchive, BadCentralDirectoryAndNegativeRange)
{
    ScratchDir dir;
    std::string zip = Zip({{"a", "AAAA"}, {"b", "BBBB"}});
    // The end record points its directory past the section.
    std::string pastEnd = zip;
    // The end record is 22 bytes long and holds the offset of the directory in its bytes 16 to 19.
    // Six bytes before the end is the lowest byte of that offset.
    pastEnd[pastEnd.size() - 6] = '\x7f';
    // The directory entries themselves overwritten.
    std::string trashed = zip;
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Overwrites from the first directory record up to the end record, which stays sound and still
    // gives the right offset and size for what is now not a directory.
    for (size_t i = central; i < zip.size() - 22; ++i)
        trashed[i] = '\xee';
    for (const std::string& bytes : {pastEnd, trashed, zip.substr(0, zip.size() - 10)}) {
        const Embedded e = Embed(dir.File("f"), bytes, Padding(10), zip);
        zip_archive a;
        // The open may refuse these bytes or accept them; both pass. If it accepts them, an entry
        // must not give more bytes than it states, and a negative size counts as 0.
        if (a.OpenSection(e.path.c_str(), e.position, e.size)) {
            for (const Seen& s : Walk(a))
                EXPECT_LE(s.data.size(), static_cast<size_t>(s.size > 0 ? s.size : 0));
        }
        // Close is called after a refused open too, and must leave the count at 0 in both cases.
        a.Close();
        EXPECT_EQ(zip_archive::OpenCount(), 0);
    }
    const Embedded e = Embed(dir.File("f"), zip, "", "");
    zip_archive a;
    EXPECT_FALSE(a.OpenSection(e.path.c_str(), 0, -1));
    EXPECT_FALSE(a.OpenSection(e.path.c_str(), -3, 10));
}

TEST(ZipArchive, SectionWithoutItsEndRecordDoesNotFindTheNextZip)
{
    ScratchDir dir;
    const std::string zip = Zip({{"mine", "M"}});
    const std::string cut = zip.substr(0, zip.size() - 22);  // no end record
    // A whole zip follows three bytes after the section. A search for the end record that went on
    // to the end of the file would find the one of "theirs" and open that zip.
    const Embedded e = Embed(dir.File("f"), cut, Padding(3), Zip({{"theirs", "T"}}));
    zip_archive a;
    EXPECT_FALSE(a.OpenSection(e.path.c_str(), e.position, e.size));
}

TEST(ZipArchive, DataThatDoesNotMatchItsDirectoryRecordReadsShortAndIsDamage)
{
    ScratchDir dir;
    const std::string big = RandomBytes(5000, 31);
    const std::string zip = Zip({{"a", "first"}, {"stored.bin", big, false}, {"packed.bin", big}, {"z", "last"}});
    // The first place where the name occurs is the local header, and the fixture writes no extra
    // field for this entry. The data therefore begins right after the 10 characters, and stored +
    // 4000 is one of its 5000 bytes.
    const size_t stored = zip.find("stored.bin") + 10;  // the local header's name, then the data
    const struct {
        const char* what;
        std::vector<size_t> at;
        const char* entry;
    } cases[] = {
        {"stored data", {stored + 4000}, "stored.bin"},
        // The same CRC-32 in both headers: they agree, only the data shows it.
        {"CRC-32 in the directory and the local header",
         {ZipRecordOf(zip, "packed.bin") + 16, ZipRecordOf(zip, "packed.bin", true) + 14}, "packed.bin"},
    };
    for (const auto& c : cases) {
        std::string bytes = zip;
        for (size_t at : c.at)
            bytes[at] ^= 0x01;
        const Embedded e = Embed(dir.File("f"), bytes, Padding(9), "");
        // Read through the stream: the damaged entry comes short.
        zip_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        const std::vector<Seen> seen = Walk(a);
        ASSERT_FALSE(seen.empty()) << c.what;
        // The damaged entry is the last one handed out: its name and size come as usual, its data
        // comes short, and "z" behind it is not reached.
        EXPECT_EQ(seen.back().name, c.entry) << c.what;
        EXPECT_LT(seen.back().data.size(), static_cast<size_t>(seen.back().size)) << c.what;
        EXPECT_TRUE(a.Damaged()) << c.what;
        EXPECT_EQ(a.GetDamage(), std::string("entry ") + c.entry + " does not match its CRC-32") << c.what;
        a.Close();
        // Skipped, as a first pass that only counts entries does.
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        archive_entry entry;
        // SkipEntry stands first in the "and" below, so it is called for each entry even after one
        // of them failed; the other order would stop skipping at the first failure.
        bool skippedWhole = true;
        while (a.NextEntry(&entry))
            skippedWhole = a.SkipEntry(entry) && skippedWhole;
        EXPECT_FALSE(skippedWhole) << c.what;
        EXPECT_TRUE(a.Damaged()) << c.what;
    }
    // Unharmed, every entry skips whole.
    const Embedded e = Embed(dir.File("f"), zip, "", "");
    zip_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    archive_entry entry;
    int entries = 0;
    while (a.NextEntry(&entry)) {
        EXPECT_TRUE(a.SkipEntry(entry));
        ++entries;
    }
    EXPECT_EQ(entries, 4);
    EXPECT_FALSE(a.Damaged());
}

// The reader opens an entry by its central directory record and takes from the local header
// only where the data starts: a header that says otherwise is damage, found before the entry
// is handed out, so a walk that only counts entries finds it too.
TEST(ZipArchive, LocalHeaderThatDisagreesWithTheDirectoryIsDamage)
{
    ScratchDir dir;
    const std::string zip = Zip({{"app/", ""}, {"app/index.php", "<?php\n"},
                                 {"app/lib/a.php", RandomBytes(3000, 5)}, {"app/z.php", "z"}});
    const size_t central = ZipRecordOf(zip, "app/lib/a.php");
    const size_t local = ZipRecordOf(zip, "app/lib/a.php", true);
    ASSERT_NE(central, std::string::npos);
    ASSERT_NE(local, std::string::npos);
    // The start of most of the expected texts. The case that changes the name in the directory
    // cannot use it, because the reader names the entry as the directory does.
    const std::string entry = "entry app/lib/a.php: its local header ";
    // A name begins 46 bytes into a directory record and 30 into a local header; byte 7 of
    // "app/lib/a.php" is its second slash. The CRC-32 is at 16 and 14, the method at 10 and 8. The
    // method 8 becomes 9 with the mask 1 and 0 with the mask 8.
    const struct {
        const char* what;
        size_t at;
        unsigned char mask;
        std::string damage;
    } cases[] = {
        // "/" (0x2f) becomes "-" (0x2d): the directory names another file of the same folder.
        {"the name in the directory", central + 46 + 7, 0x02,
         "entry app/lib-a.php: its local header names it app/lib/a.php"},
        {"the name in the local header", local + 30 + 7, 0x02, entry + "names it app/lib-a.php"},
        {"the CRC-32 in the directory", central + 16, 0x01, entry + "gives another CRC-32 than the central directory"},
        {"the compressed size in the directory", central + 20, 0x01,
         entry + "gives another compressed size than the central directory"},
        {"the size in the directory", central + 24, 0x04, entry + "gives another size than the central directory"},
        {"the size in the local header", local + 22, 0x10, entry + "gives another size than the central directory"},
        {"the method in the directory", central + 10, 0x01,
         entry + "gives the compression method 8, the central directory 9"},
        {"the method in the local header", local + 8, 0x08, entry + "gives the compression method 0, the central directory 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = zip;
        bytes[c.at] = static_cast<char>(bytes[c.at] ^ c.mask);
        // The zip behind the section has an entry of the same name with sound headers, which must
        // not be used in place of the changed ones.
        const Embedded e = Embed(dir.File("f"), bytes, Padding(9), Zip({{"app/lib/a.php", "theirs"}}));
        // Once reading the data and once only skipping it: the disagreement has to show in both,
        // since it is found when the entry is looked up and not when its data is read.
        for (const bool skip : {false, true}) {
            zip_archive a;
            ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
            std::vector<std::string> names;
            if (skip) {
                archive_entry out;
                while (a.NextEntry(&out)) {
                    names.push_back(out.name);
                    EXPECT_TRUE(a.SkipEntry(out));
                }
            } else {
                names = Names(Walk(a));
            }
            // The two entries before the damaged one come out. Neither that one nor "app/z.php"
            // after it does, because the walk ends at the first disagreement.
            EXPECT_EQ(names, (std::vector<std::string>{"app/", "app/index.php"}));
            EXPECT_TRUE(a.Damaged());
            EXPECT_FALSE(a.TooLarge());
            EXPECT_EQ(a.GetDamage(), c.damage);
            // The walk stays ended. The null pointer shows as well that no entry is filled in once
            // damage has been met.
            EXPECT_FALSE(a.NextEntry(nullptr));
        }
    }
}

// A zip written as a stream gives the CRC-32 and sizes after the data (general-purpose flag
// bit 3) and zeros in the local header; forced zip64 gives all ones there and the sizes in an
// extra field. Both agree with a directory that holds the same values, and only then.
TEST(ZipArchive, DataDescriptorsAndZip64LocalSizesAreCheckedAgainstTheDirectory)
{
    ScratchDir dir;
    const std::string big = RandomBytes(7000, 9);
    // One entry for each way the fixture can write a local header. The last has its values in the
    // header itself, which shows that the walk finds the next entry after a descriptor or an extra
    // field.
    const std::string zip = Zip({{"app/d.php", big, true, 3, ZipLocal::kDescriptor},
                                 {"app/n.bin", "no signature", false, 3, ZipLocal::kDescriptorNoSignature},
                                 {"app/w.php", big, true, 3, ZipLocal::kZip64},
                                 {"app/p.php", "plain"}});
    {
        const Embedded e = Embed(dir.File("f"), zip, Padding(3), "");
        zip_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        const std::vector<Seen> seen = Walk(a);
        ASSERT_EQ(Names(seen), (std::vector<std::string>{"app/d.php", "app/n.bin", "app/w.php", "app/p.php"}));
        EXPECT_EQ(seen[0].data, big);
        EXPECT_EQ(seen[1].data, "no signature");
        EXPECT_EQ(seen[2].data, big);
        EXPECT_FALSE(a.Damaged()) << a.GetDamage();
    }
    const size_t packed = RawDeflate(big).size();
    // The descriptor begins after the 30 bytes of the header, the 9 of the name and the packed
    // data. Packing big again gives the same length, as the data and the settings are the same.
    // With the signature the size is at byte 12 of it, without one at byte 8.
    const size_t descriptor = ZipRecordOf(zip, "app/d.php", true) + 30 + 9 + packed;
    const struct {
        const char* what;
        size_t at;
        std::string damage;
    } cases[] = {
        {"the CRC-32 in the directory", ZipRecordOf(zip, "app/d.php") + 16,
         "entry app/d.php: its data descriptor does not match the central directory"},
        {"the compressed size in the directory", ZipRecordOf(zip, "app/d.php") + 20,
         "entry app/d.php: its data descriptor does not match the central directory"},
        {"the size in the descriptor", descriptor + 12,
         "entry app/d.php: its data descriptor does not match the central directory"},
        {"the size in a descriptor without signature", ZipRecordOf(zip, "app/n.bin", true) + 30 + 9 + 12 + 8,
         "entry app/n.bin: its data descriptor does not match the central directory"},
        {"a CRC-32 where the local header has zeros", ZipRecordOf(zip, "app/d.php", true) + 14,
         "entry app/d.php: its local header gives other values than the central directory"},
        {"the size in the zip64 field", ZipRecordOf(zip, "app/w.php", true) + 30 + 9 + 4,
         "entry app/w.php: its local header gives another size than the central directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = zip;
        bytes[c.at] ^= 0x01;
        const Embedded e = Embed(dir.File("f"), bytes, Padding(3), "");
        zip_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        // What the walk returns is not looked at; only the damage it leaves behind counts here.
        Walk(a);
        EXPECT_TRUE(a.Damaged());
        EXPECT_EQ(a.GetDamage(), c.damage);
    }
}

TEST(ArchiveSizes, SizesPastThirtyOneBitsAreRefusedNotWrapped)
{
    ScratchDir dir;
    // The central directory and the local headers state the sizes; NextEntry checks them
    // before any data is read.
    auto withSizes = [](std::vector<uint32_t> sizes) {
        std::string zip = Zip({{"a", "A"}, {"b", "B"}});
        const char* names[] = {"a", "b"};
        for (size_t n = 0; n < sizes.size(); ++n) {
            // The size is written both to the directory (byte 24) and to the local header (byte
            // 22). If only one were changed, the walk would end because the two disagree, and the
            // size limit would not be tested.
            for (const size_t at : {ZipRecordOf(zip, names[n]) + 24, ZipRecordOf(zip, names[n], true) + 22}) {
                for (int i = 0; i < 4; ++i)
                    zip[at + i] = static_cast<char>((sizes[n] >> (8 * i)) & 0xff);
            }
        }
        return zip;
    };
    const struct {
        const char* what;
        std::string zip;
        size_t entries;  // handed out before the refusal
        std::string damage;
    } cases[] = {
        {"0xFFFFFFFF", withSizes({0xffffffffu, 1}), 0, "entry too large: a"},
        {"two of 2^31 - 1", withSizes({0x7fffffffu, 0x7fffffffu}), 1,
         "the entries hold more than 2147483647 bytes together"},
    };
    // 0xffffffff is too large by itself, so no entry comes out. With two sizes of 2147483647 the
    // first is just allowed, and the second brings the sum to 4294967294, so the walk ends after
    // one entry.
    for (const auto& c : cases) {
        const Embedded e = Embed(dir.File("f"), c.zip, "", "");
        zip_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size)) << c.what;
        archive_entry entry;
        size_t entries = 0;
        while (a.NextEntry(&entry)) {
            // An int would turn 0xffffffff into -1; a negative size here means that a size was
            // converted before it was checked.
            EXPECT_GE(entry.size, 0) << c.what;
            ++entries;
        }
        EXPECT_EQ(entries, c.entries) << c.what;
        EXPECT_TRUE(a.Damaged()) << c.what;
        EXPECT_TRUE(a.TooLarge()) << c.what;
        EXPECT_EQ(a.GetDamage(), c.damage) << c.what;
    }
    // A tar entry of 2^31 bytes (octal 020000000000).
    const Embedded e = Embed(dir.File("t"), Gzip(TarHeader("big", 0644, 020000000000ull, '0') + TarEnd()), "", "");
    tgz_archive t;
    ASSERT_TRUE(t.OpenSection(e.path.c_str(), e.position, e.size));
    archive_entry entry;
    EXPECT_FALSE(t.NextEntry(&entry));
    EXPECT_EQ(t.GetDamage(), "entry too large: big");
    EXPECT_TRUE(t.TooLarge());
    t.Close();
    // Other damage is not taken for the size limit.
    const Embedded cut = Embed(dir.File("c"), Gzip(TarEntry("a", std::string(3000, 'a'))).substr(0, 40), "", "");
    ASSERT_TRUE(t.OpenSection(cut.path.c_str(), cut.position, cut.size));
    while (t.NextEntry(&entry)) {
    }
    EXPECT_TRUE(t.Damaged());
    EXPECT_FALSE(t.TooLarge());
}

TEST(TgzArchive, HeaderThatDoesNotParseIsDamageNotTheEnd)
{
    ScratchDir dir;
    const std::string data(1500, 'd');
    auto entry = [&](const std::function<void(std::string&)>& change, bool rechecksum = true) {
        // 1500 is 2734 in octal, so the size field from byte 124 reads "00000002734" and a NUL.
        // The changes below count on this layout.
        std::string h = TarHeader("b.txt", 0644, data.size(), '0');
        change(h);
        return (rechecksum ? WithChecksum(h) : h) + Padded(data);
    };
    // Most changes get a fresh checksum, so that the field itself is what the reader objects to.
    // The last argument false keeps the old sum where the sum is being tested: at byte 150 the
    // change makes another octal digit, which still reads as a number but not as the right one.
    const struct {
        const char* what;
        std::string second;  // the second entry, after a sound one
        const char* damage;
    } cases[] = {
        // Read leniently a tab gives the size 0, and the data would be taken for headers: of zeros,
        // for the end of the archive.
        {"a tab starts the size", entry([](std::string& h) { h[124] = '\t'; }), "size field is not a number"},
        {"a tab in the middle of the size", entry([](std::string& h) { h[128] = '\t'; }), "size field is not a number"},
        {"a digit 8 in the size", entry([](std::string& h) { h[130] = '8'; }), "size field is not a number"},
        {"an empty size", entry([](std::string& h) { std::memset(&h[124], 0, 12); }), "size field is not a number"},
        {"a letter in the mode", entry([](std::string& h) { h[103] = 'x'; }), "numeric field that is not a number"},
        {"a tab in the mtime", entry([](std::string& h) { h[136] = '\t'; }), "numeric field that is not a number"},
        {"a checksum that is no number", entry([](std::string& h) { h[148] = 'z'; }, false), "checksum field is not"},
        {"a checksum one off", entry([](std::string& h) { h[150] ^= 1; }, false), "checksum does not match"},
        {"one flipped bit in the name", entry([](std::string& h) { h[1] ^= 0x08; }, false), "checksum does not match"},
        {"no name", entry([](std::string& h) { h[0] = '\0'; }), "a header without a name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 8192 zeros follow, more than an end marker. A reader that passed over the bad header
        // could find them and end as if the archive were complete, with one entry and no damage.
        const std::string tar = TarEntry("a.txt", "a") + c.second + std::string(8192, '\0');
        const Embedded e = Embed(dir.File("f"), Gzip(tar), "", "");
        tgz_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        EXPECT_EQ(Walk(a).size(), 1u);
        EXPECT_TRUE(a.Damaged());
        EXPECT_FALSE(a.TooLarge());
        EXPECT_NE(a.GetDamage().find(c.damage), std::string::npos) << a.GetDamage();
    }
    // Blank-padded fields and leading blanks, as old writers wrote them, still read.
    std::string old = TarHeader("b.txt", 0644, data.size(), '0');
    // Three blanks, "644", a blank and a NUL fill the 8 bytes of the mode. Below, "      2734 "
    // takes 11 of the 12 bytes of the size and leaves the NUL at the end. The checksum is counted
    // again when the entry is put together.
    std::memcpy(&old[100], "   644 \0", 8);
    std::memcpy(&old[124], "      2734 ", 11);
    const Embedded e = Embed(dir.File("g"), Gzip(TarEntry("a.txt", "a") + WithChecksum(old) + Padded(data) + TarEnd()), "", "");
    tgz_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    const std::vector<Seen> seen = Walk(a);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(a.Damaged()) << a.GetDamage();
}

TEST(ZipArchive, UnixSymbolicLinkIsSkippedAndNamed)
{
    ScratchDir dir;
    std::string zip = Zip({{"app/a", "a"}, {"app/link", "../../etc/passwd", false}, {"app/z", "z"}});
    // The fixture's records are made on Unix; external attributes 0120777 << 16 are what zip -y
    // writes for a link.
    const size_t record = zip.find("PK\x01\x02", zip.find("PK\x01\x02") + 4);
    zip[record + 40] = '\xff';
    zip[record + 41] = '\xa1';
    const Embedded e = Embed(dir.File("f"), zip, "", "");
    zip_archive a;
    ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
    EXPECT_EQ(Names(Walk(a)), (std::vector<std::string>{"app/a", "app/z"}));
    EXPECT_EQ(a.GetUnsupportedCount(), 1);
    // The text gives no target, unlike the one for a tar, where the header holds it. In a zip the
    // target is the data of the entry.
    EXPECT_EQ(a.GetFirstUnsupported(), "app/link is a symbolic link");
    EXPECT_FALSE(a.Damaged());
}

// The walk reads the central directory in order and each entry from the offset its record
// gives: every record is parsed twice (once as the directory is checked on opening, once as
// the walk hands it out) and the file is read about once over, however many entries there are.
// A reader that looked each entry up by name would parse records in the square of the count.
TEST(ZipArchive, EachDirectoryRecordIsReadABoundedNumberOfTimes)
{
    ScratchDir dir;
    for (const int count : {10, 300, 6000}) {
        SCOPED_TRACE(count);
        std::vector<ZipItem> items;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            // A folder record goes in front of each group of 50 files, so the counts give 11, 306
            // and 6120 records.
            if (i % 50 == 0)
                items.push_back({"app/d" + n + "/", ""});
            // i / 50 * 50 rounds down to the folder of the group: file 127 goes to app/d100. Where
            // i divides by 3 the entry is stored, else deflated, so both kinds are read in one
            // walk.
            items.push_back({"app/d" + std::to_string(i / 50 * 50) + "/f" + n + ".php", "<?php echo " + n + ";\n", i % 3 != 0});
        }
        const std::string zip = Zip(items);
        const Embedded e = Embed(dir.File("f"), zip, Padding(33), Zip({{"after", "not mine"}}));
        for (const bool skip : {false, true}) {
            zip_archive a;
            ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
            // Opening has already parsed the directory once, one read for each record. This is the
            // first half of the total that is checked after the walk.
            EXPECT_EQ(a.GetDirectoryRecordReads(), items.size());
            size_t entries = 0;
            if (skip) {
                archive_entry entry;
                while (a.NextEntry(&entry)) {
                    EXPECT_TRUE(a.SkipEntry(entry));
                    ++entries;
                }
            } else {
                const std::vector<Seen> seen = Walk(a);
                entries = seen.size();
                ASSERT_EQ(entries, items.size());
                EXPECT_EQ(seen.back().data, items.back().data);
            }
            EXPECT_EQ(entries, items.size());
            EXPECT_FALSE(a.Damaged()) << a.GetDamage();
            // For 6120 records this is 12240 reads. A search by name for each entry would come to
            // millions.
            EXPECT_EQ(a.GetDirectoryRecordReads(), 2 * items.size());
            // The directory twice, the entries once, the tail where the end record is looked
            // for, and at most one window of read-ahead at each end.
            EXPECT_LE(a.GetBytesRead(), 3 * zip.size() + 3 * 65536 + 65557);
        }
    }
}

// More than 65535 entries: the end record's fields are all ones and the zip64 end record holds
// the count and where the directory is. A count that the directory does not hold, or a record
// pointed to outside the archive, is no sound zip; neither is a plain end record whose count
// differs from the records (in its low 16 bits, which writers without zip64 wrap).
TEST(ZipArchive, Zip64EndRecordAndTheDirectoryCount)
{
    ScratchDir dir;
    const std::vector<ZipItem> items = {{"app/", ""}, {"app/a.php", "<?php\n"}, {"app/b.txt", "bee", false}};
    const std::string zip = Zip(items);
    std::string miscounted = zip;
    // Byte 10 of the end record is the total count, byte 8 the count on this disk. Both are set to
    // 4, so they agree with each other and only the three records speak against them.
    miscounted[zip.size() - 22 + 10] = 4;
    miscounted[zip.size() - 22 + 8] = 4;
    std::vector<ZipItem> many;
    // 65539 entries: the fixture writes the count in 16 bits, which leaves 65539 - 65536 = 3 in
    // the end record. The reader has to accept this and still walk all of them.
    for (int i = 0; i < 65536 + 3; ++i)
        many.push_back({"f" + std::to_string(i), "", false});
    // The last argument of ZipWithZip64End shifts the place its locator gives. Minus the whole
    // size points 22 bytes before the archive, 30 points behind the start of the record, and -4 to
    // bytes that do not begin with its signature.
    const struct {
        const char* what;
        std::string bytes;
        size_t entries;  // 0: refused
    } cases[] = {
        {"zip64 end record", ZipWithZip64End(zip, 3), 3},
        {"zip64 count too high", ZipWithZip64End(zip, 4), 0},
        {"zip64 count too low", ZipWithZip64End(zip, 2), 0},
        {"zip64 record before the archive", ZipWithZip64End(zip, 3, -static_cast<int64_t>(zip.size())), 0},
        {"zip64 record past its locator", ZipWithZip64End(zip, 3, 30), 0},
        {"zip64 record somewhere else", ZipWithZip64End(zip, 3, -4), 0},
        {"end record count too high", miscounted, 0},
        {"a count wrapped at 16 bits", Zip(many), many.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Embedded e = Embed(dir.File("f"), c.bytes, Padding(5), Zip({{"after", "x"}}));
        zip_archive a;
        // A wrong count or place has to be found by the open itself, with the error for a bad
        // directory and no reader left open. A walk would show it only after entries had been
        // handed out.
        if (c.entries == 0) {
            EXPECT_FALSE(a.OpenSection(e.path.c_str(), e.position, e.size));
            EXPECT_EQ(a.GetOpenError(), zip_archive::kOpenBadDirectory);
            EXPECT_EQ(zip_archive::OpenCount(), 0);
            continue;
        }
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        const std::vector<Seen> seen = Walk(a);
        EXPECT_EQ(seen.size(), c.entries);
        EXPECT_FALSE(a.Damaged()) << a.GetDamage();
        // Only the zip with the zip64 end record has three entries here, and its contents are
        // compared. The large one holds empty files, for which the count is enough.
        if (c.entries == 3) {
            EXPECT_EQ(seen[1].data, "<?php\n");
            EXPECT_EQ(seen[2].data, "bee");
        }
    }
}

// Only stored and deflated entries are read; an encrypted entry, another method, or a stored
// entry whose two sizes differ is damage, found before its data is handed out.
TEST(ZipArchive, EntriesThatCannotBeReadEndTheWalkAsDamage)
{
    ScratchDir dir;
    const std::string zip = Zip({{"a", "first"}, {"b.bin", "second", false}, {"z", "last"}});
    const size_t central = ZipRecordOf(zip, "b.bin");
    const size_t local = ZipRecordOf(zip, "b.bin", true);
    // Writes a 16-bit field with its low byte first, the order zip uses in all its records.
    auto set16 = [](std::string& s, size_t at, unsigned v) {
        s[at] = static_cast<char>(v & 0xff);
        s[at + 1] = static_cast<char>(v >> 8);
    };
    // "second" has 6 bytes, so a compressed size of 5 in both headers makes them agree with each
    // other but not with the size. In the last case 0x70 is the third byte of the compressed size,
    // which adds 7340032. That entry is stored too, so its text shows that the range is checked
    // before the two sizes are compared.
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
        std::string damage;
    } cases[] = {
        {"encrypted", [&](std::string& s) { set16(s, central + 8, 1); }, "entry b.bin cannot be read (it is encrypted)"},
        {"bzip2", [&](std::string& s) { set16(s, central + 10, 12); set16(s, local + 8, 12); },
         "entry b.bin cannot be read (compression method 12)"},
        {"stored with another compressed size",
         [&](std::string& s) { s[central + 20] = 5; s[local + 18] = 5; },
         "entry b.bin is stored, yet its compressed size is not its size"},
        {"data past the end",
         [&](std::string& s) { s[central + 22] = 0x70; s[local + 20] = 0x70; },
         "entry b.bin: its data runs past the end of the archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = zip;
        c.change(bytes);
        const Embedded e = Embed(dir.File("f"), bytes, Padding(3), "");
        zip_archive a;
        ASSERT_TRUE(a.OpenSection(e.path.c_str(), e.position, e.size));
        EXPECT_EQ(Names(Walk(a)), (std::vector<std::string>{"a"}));
        EXPECT_TRUE(a.Damaged());
        EXPECT_EQ(a.GetDamage(), c.damage);
        // After the walk has ended at the damaged entry there is no current entry, so the stream
        // of "a" must not be handed out any longer.
        EXPECT_EQ(a.GetEntryStream(), nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Kind detection and the factory.

TEST(ArchiveFactory, DetectAndCreate)
{
    ScratchDir dir;
    const std::string tgz = Gzip(SampleTar());
    const std::string zip = Zip({{"a", "A"}});
    // The file holds 10 bytes of padding, the tar.gz, the zip and two more bytes. The ranges below
    // pick out one part each, so the answer has to come from the bytes at the position and not
    // from the start of the file.
    WriteBytes(dir.File("f"), Padding(10) + tgz + zip + "??");
    const int tgzPos = 10, zipPos = 10 + static_cast<int>(tgz.size());
    EXPECT_EQ(DetectArchiveFormat(dir.File("f"), tgzPos, static_cast<int>(tgz.size())), kArchiveTarGz);
    EXPECT_EQ(DetectArchiveFormat(dir.File("f"), zipPos, static_cast<int>(zip.size())), kArchiveZip);
    EXPECT_EQ(DetectArchiveFormat(dir.File("f"), 0, 10), kArchiveUnknown);
    // One byte of a sound zip is too little to tell its kind, and the bytes that follow it in the
    // file must not be used to do so.
    EXPECT_EQ(DetectArchiveFormat(dir.File("f"), zipPos, 1), kArchiveUnknown);
    EXPECT_EQ(DetectArchiveFormat(dir.File("f"), zipPos, -4), kArchiveUnknown);
    EXPECT_EQ(DetectArchiveFormat(dir.File("missing"), 0, 10), kArchiveUnknown);

    auto t = CreateArchive(kArchiveTarGz);
    auto z = CreateArchive(kArchiveZip);
    ASSERT_TRUE(t && z);
    // Numbers that are no known format give a null pointer. Callers can pass on what
    // DetectArchiveFormat returned and check only the result.
    EXPECT_EQ(CreateArchive(0), nullptr);
    EXPECT_EQ(CreateArchive(3), nullptr);
    // Both readers are open on the same file at once, each on its own range, and are then walked
    // one after the other. Neither may depend on a file position that the other moves.
    ASSERT_TRUE(t->OpenSection(dir.File("f").c_str(), tgzPos, static_cast<int>(tgz.size())));
    ASSERT_TRUE(z->OpenSection(dir.File("f").c_str(), zipPos, static_cast<int>(zip.size())));
    EXPECT_EQ(Walk(*t).size(), 6u);
    EXPECT_EQ(Walk(*z).size(), 1u);
}

TEST(ArchiveFactory, WholeFileAsARange)
{
    ScratchDir dir;
    const std::string tgz = Gzip(SampleTar());
    WriteBytes(dir.File("loader.tar.gz"), tgz);
    const std::string path = dir.File("loader.tar.gz");
    ASSERT_EQ(DetectArchiveFormat(path, 0, static_cast<int>(tgz.size())), kArchiveTarGz);
    auto a = CreateArchive(kArchiveTarGz);
    // The range starts at 0 and ends with the file, so there is nothing around the archive that
    // could hide a wrong bound or a read past it.
    ASSERT_TRUE(a->OpenSection(path.c_str(), 0, static_cast<int>(tgz.size())));
    EXPECT_EQ(Walk(*a).size(), 6u);
}

// ---------------------------------------------------------------------------------------
// Truncation and corruption: every reader must end cleanly and never hand out more bytes
// than an entry holds.

namespace {

// A refused open passes. Otherwise the walk has to end, with names that stay in their buffer and
// entries that do not exceed their size. It returns nothing because ASSERT_LT can be used only in
// a void function.
void WalkDamaged(archive& a, const Embedded& e)
{
    if (!a.OpenSection(e.path.c_str(), e.position, e.size))
        return;
    archive_entry entry;
    int entries = 0;
    // The limit of 1000 entries ends a walk that damage has sent round in circles; the samples
    // have six and four.
    while (a.NextEntry(&entry) && entries < 1000) {
        ++entries;
        // A name without a NUL would make strlen run past the array, which the sanitizers report;
        // a name that fits has its NUL within it.
        ASSERT_LT(std::strlen(entry.name), sizeof entry.name);
        if (archive_stream* s = a.GetEntryStream()) {
            int64_t total = 0;
            char buf[700];
            int n;
            while ((n = s->Read(buf, sizeof buf)) > 0)
                total += n;
            // Damage in the data shows as an early 0. A negative count is not accepted, so loops
            // that read while the count is above 0 need no other check to end.
            EXPECT_GE(n, 0);
            EXPECT_LE(total, entry.size > 0 ? entry.size : 0);
        }
    }
    a.Close();
}

}  // namespace

TEST(ArchiveDamage, TruncationAndCorruptionLoop)
{
    ScratchDir dir;
    const std::string tgz = Gzip(SampleTar());
    const std::string zip = Zip({{"app/", ""}, {"app/index.php", "<?php echo 1;\n"},
                                 {"app/big", RandomBytes(3000, 9)}, {"app/s", "stored", false}});
    // Sound archives of both kinds lie behind the section. A reader that ran past the end would
    // find good entries there and would not stop by itself.
    const std::string tail = Gzip(TarEntry("after", "after") + TarEnd()) + zip;
    const std::string path = dir.File("f");
    // The seed is fixed, so each run makes the same changes and a failure can be repeated.
    std::mt19937 rng(12345);
    for (const std::string* original : {&tgz, &zip}) {
        const bool isZip = original == &zip;
        // A sample of more than 400 bytes is cut at about 200 places or somewhat more, a smaller
        // one at each byte. The first cut leaves nothing at all, which has to be handled like the
        // others.
        const size_t step = original->size() > 400 ? original->size() / 200 : 1;
        for (size_t cut = 0; cut <= original->size(); cut += step) {
            const Embedded e = Embed(path, original->substr(0, cut), Padding(17), tail);
            tgz_archive t;
            zip_archive z;
            WalkDamaged(isZip ? static_cast<archive&>(z) : static_cast<archive&>(t), e);
        }
        for (int round = 0; round < 400; ++round) {
            std::string bytes = *original;
            // One to six bytes get a random value. A byte can by chance get the value it had, so a
            // round may leave the archive sound; WalkDamaged therefore does not ask for damage.
            const int flips = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < flips; ++i)
                bytes[rng() % bytes.size()] = static_cast<char>(rng() & 0xff);
            const Embedded e = Embed(path, bytes, Padding(17), tail);
            tgz_archive t;
            zip_archive z;
            WalkDamaged(isZip ? static_cast<archive&>(z) : static_cast<archive&>(t), e);
        }
    }
    // Damaged uncompressed tar headers as well (the gzip layer passes them through).
    const std::string tar = SampleTar();
    for (int round = 0; round < 400; ++round) {
        std::string bytes = tar;
        // The first 2048 bytes are three headers and one block of data, so most of the changes hit
        // header fields. Without a gzip layer no CRC-32 stands in front of the tar reader.
        for (int i = 0; i < 4; ++i)
            bytes[rng() % 2048] = static_cast<char>(rng() & 0xff);
        const Embedded e = Embed(path, bytes, "", tail);
        tgz_archive t;
        WalkDamaged(t, e);
    }
    // Hundreds of opens, refused or ended early, must have given back their places. A count above
    // 0 would mean that one of them kept its reader open.
    EXPECT_EQ(tgz_archive::OpenCount(), 0);
    EXPECT_EQ(zip_archive::OpenCount(), 0);
}

// ---------------------------------------------------------------------------------------
// Archives made by another writer (Python's tarfile and zipfile) read the same.

TEST(ArchiveInterop, PythonMadeTarGzAndZipBetweenPadding)
{
    ScratchDir dir;
    // The script writes both archives into one file with 777 bytes of padding before, between and
    // after them. It prints position and size of each, which the test reads back from the file
    // "layout".
    const std::string script = dir.File("make.py");
    WriteBytes(script,
               "import io, sys, tarfile, zipfile\n"
               "out = sys.argv[1]\n"
               "files = {'app/index.php': b'<?php echo 1;\\n', 'app/lib/' + 'x' * 130 + '.php': b'long',\n"
               "         'app/empty.txt': b'', 'app/data.bin': bytes(range(256)) * 40}\n"
               "def tgz():\n"
               "    b = io.BytesIO()\n"
               "    with tarfile.open(fileobj=b, mode='w:gz', format=tarfile.GNU_FORMAT) as t:\n"
               "        d = tarfile.TarInfo('app'); d.type = tarfile.DIRTYPE; d.mode = 0o755; t.addfile(d)\n"
               "        for n, v in files.items():\n"
               "            i = tarfile.TarInfo(n); i.size = len(v); i.mode = 0o644; t.addfile(i, io.BytesIO(v))\n"
               "    return b.getvalue()\n"
               "def zp():\n"
               "    b = io.BytesIO()\n"
               "    with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "        z.writestr('app/', b'')\n"
               "        for n, v in files.items(): z.writestr(n, v)\n"
               "    return b.getvalue()\n"
               "t, z = tgz(), zp()\n"
               "pad = b'P' * 777\n"
               "open(out, 'wb').write(pad + t + pad + z + pad)\n"
               "print(len(pad), len(t), len(pad) * 2 + len(t), len(z))\n");
    const std::string out = dir.File("setup");
    // The system's interpreter: it starts fastest and always has tarfile and zipfile.
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = std::string(python) + " " + script + " " + out + " > " + dir.File("layout");
    // A status other than 0 skips the test. That covers a system without the interpreter as well
    // as a script that did not run to its end.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "python3 is not available";
    int tgzPos = 0, tgzSize = 0, zipPos = 0, zipSize = 0;
    // All four numbers must be there; with fewer, the ranges would stay 0 and the test would look
    // at empty sections.
    ASSERT_EQ(std::sscanf(ReadBytes(dir.File("layout")).c_str(), "%d %d %d %d", &tgzPos, &tgzSize, &zipPos, &zipSize), 4);

    const std::string longName = "app/lib/" + std::string(130, 'x') + ".php";
    std::string binary;
    // The bytes 0 to 255, forty times over, 10240 in all, as the script builds them for
    // app/data.bin. They include NUL and line ends, which must come through unchanged.
    for (int i = 0; i < 40; ++i)
        for (int c = 0; c < 256; ++c)
            binary += static_cast<char>(c);
    // A map orders by name, so this test compares names and contents but not the order in which
    // the entries came.
    const std::map<std::string, std::string> expected = {
        {"app/", ""}, {"app/index.php", "<?php echo 1;\n"}, {longName, "long"},
        {"app/empty.txt", ""}, {"app/data.bin", binary}};

    for (int format : {kArchiveTarGz, kArchiveZip}) {
        const int pos = format == kArchiveZip ? zipPos : tgzPos;
        const int size = format == kArchiveZip ? zipSize : tgzSize;
        ASSERT_EQ(DetectArchiveFormat(out, pos, size), format);
        auto a = CreateArchive(format);
        ASSERT_TRUE(a->OpenSection(out.c_str(), pos, size)) << format;
        std::map<std::string, std::string> got;
        for (const Seen& s : Walk(*a)) {
            got[s.name] = s.data;
            // Modes are looked at for the tar only, since the zip reader hands out empty mode
            // texts.
            if (format == kArchiveTarGz && s.name == "app/") {
                EXPECT_EQ(s.mode, "drwxr-xr-x ");
            }
            if (format == kArchiveTarGz && s.name == "app/index.php") {
                EXPECT_EQ(s.octal, "644");
            }
        }
        EXPECT_EQ(got, expected) << format;
        EXPECT_EQ(a->GetRefusedCount(), 0);
    }
}

// The damaged and crafted packages as Python writes them: the pax format (tarfile's default)
// with a long path and a name that is not ASCII, GNU tar with a hard and a symbolic link, and
// one flipped bit near the end of a tar.gz (which Python's gzip refuses) and in a zip entry.
TEST(ArchiveInterop, PythonMadePaxLinksAndFlippedBits)
{
    ScratchDir dir;
    const std::string script = dir.File("make.py");
    WriteBytes(script,
               "import gzip, io, sys, tarfile, zipfile\n"
               "out = sys.argv[1]\n"
               "long = 'app/' + 'd' * 130 + '/deep.php'\n"
               "files = {'app/index.php': b'<?php echo 1;\\n', long: b'long', 'app/caf\\u00e9.php': b'cafe'}\n"
               "def tgz(fmt, links=False):\n"
               "    b = io.BytesIO()\n"
               "    with tarfile.open(fileobj=b, mode='w:gz', format=fmt) as t:\n"
               "        for n, v in files.items():\n"
               "            i = tarfile.TarInfo(n); i.size = len(v); i.mode = 0o644; t.addfile(i, io.BytesIO(v))\n"
               "        if links:\n"
               "            for n, k in (('app/hard', tarfile.LNKTYPE), ('app/soft', tarfile.SYMTYPE)):\n"
               "                i = tarfile.TarInfo(n); i.type = k; i.linkname = 'app/index.php'; t.addfile(i)\n"
               "    return b.getvalue()\n"
               "flipped = bytearray(tgz(tarfile.GNU_FORMAT)); flipped[-6] ^= 4; flipped = bytes(flipped)\n"
               "try:\n"
               "    gzip.decompress(flipped); refused = 0\n"
               "except Exception:\n"
               "    refused = 1\n"
               "zb = io.BytesIO()\n"
               "with zipfile.ZipFile(zb, 'w', zipfile.ZIP_STORED) as z:\n"
               "    for n, v in files.items(): z.writestr(n, v)\n"
               "zipped = bytearray(zb.getvalue())\n"
               "zipped[zipped.index(b'<?php')] ^= 4\n"
               "parts = [tgz(tarfile.PAX_FORMAT), tgz(tarfile.GNU_FORMAT, True), flipped, bytes(zipped)]\n"
               "open(out, 'wb').write(b''.join(parts))\n"
               "print(refused, *[len(p) for p in parts])\n");
    const std::string out = dir.File("archives");
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = std::string(python) + " " + script + " " + out + " > " + dir.File("layout");
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "python3 is not available";
    int refused = 0, pax = 0, links = 0, flipped = 0, zip = 0;
    // The first number says whether Python refused the archive with the flipped bit, the other
    // four are the lengths of the parts. The parts lie end to end without padding, so each begins
    // at the sum of the lengths before it.
    ASSERT_EQ(std::sscanf(ReadBytes(dir.File("layout")).c_str(), "%d %d %d %d %d", &refused, &pax, &links, &flipped, &zip), 5);
    // The bit is flipped in the sixth byte from the end, which is part of the CRC-32. Python's
    // refusal confirms, apart from the reader under test, that the archive is damaged.
    EXPECT_EQ(refused, 1) << "Python's gzip takes the flipped bit for sound";
    const std::string longName = "app/" + std::string(130, 'd') + "/deep.php";

    tgz_archive t;
    ASSERT_TRUE(t.OpenSection(out.c_str(), 0, pax));
    std::map<std::string, std::string> got;
    for (const Seen& s : Walk(t))
        got[s.name] = s.data;
    EXPECT_EQ(got, (std::map<std::string, std::string>{
                       {"app/index.php", "<?php echo 1;\n"}, {longName, "long"}, {"app/caf\xc3\xa9.php", "cafe"}}));
    EXPECT_FALSE(t.Damaged());
    t.Close();

    ASSERT_TRUE(t.OpenSection(out.c_str(), pax, links));
    // The three files come out; the hard and the symbolic link behind them are passed over and
    // counted. The text kept is that of the hard link, which was written first.
    EXPECT_EQ(Walk(t).size(), 3u);
    EXPECT_EQ(t.GetUnsupportedCount(), 2);
    EXPECT_EQ(t.GetFirstUnsupported(), "app/hard is a hard link to app/index.php");
    EXPECT_FALSE(t.Damaged());
    t.Close();

    ASSERT_TRUE(t.OpenSection(out.c_str(), pax + links, flipped));
    // The entries themselves are sound, so all three come out. The wrong CRC-32 shows only when
    // the end of the gzip stream is read, which the walk has to do before it ends.
    EXPECT_EQ(Walk(t).size(), 3u);
    EXPECT_TRUE(t.Damaged());
    t.Close();

    zip_archive z;
    ASSERT_TRUE(z.OpenSection(out.c_str(), pax + links + flipped, zip));
    const std::vector<Seen> seen = Walk(z);
    // The changed byte is the first of app/index.php, a stored entry. It is handed out but reads
    // short, and the walk ends there, so the two sound entries behind it do not come.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "app/index.php");
    EXPECT_LT(seen[0].data.size(), static_cast<size_t>(seen[0].size));
    EXPECT_TRUE(z.Damaged());
}
