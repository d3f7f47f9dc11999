// The extraction's writer thread: every file handed over is written whole, closed and marked
// done; after the first failure nothing more is written or marked, and the failure is the one
// reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "engine/ExtractWriter.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "tests/rig/Rig.h"

namespace {

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        char name[] = "/tmp/tw-extract-writer-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

std::vector<char> Bytes(size_t n, char fill)
{
    return std::vector<char>(n, fill);
}

int Create(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

std::vector<bool> DoneMarks(const CRunLog& log)
{
    std::vector<RunLogEntry> entries;
    log.GetItems(CRunLog::kLocal, &entries);
    std::vector<bool> marks;
    for (const RunLogEntry& e : entries)
        marks.push_back(e.done);
    return marks;
}

}  // namespace

TEST(ExtractWriter, EveryFileHandedOverIsWrittenWholeAndMarked)
{
    Folder folder;
    CRunLog log;
    // More files and bytes than may wait at once, so handing over has to wait for the writer.
    const int files = 300;
    {
        CExtractWriter writer(&log);
        for (int i = 0; i < files; ++i) {
            const std::string path = (folder.path / ("f" + std::to_string(i))).string();
            const int index = log.AddItem(CRunLog::kLocal, CRunLog::kFile, path, nullptr, i * 200);
            std::vector<char> data = writer.TakeBuffer();
            data.assign(static_cast<size_t>(i) * 200, static_cast<char>('a' + i % 26));
            const int fd = Create(path);
            ASSERT_GE(fd, 0);
            writer.Write(fd, std::move(data), index, path);
        }
        std::string failedPath;
        int error = -1;
        EXPECT_TRUE(writer.Finish(&failedPath, &error));
        EXPECT_EQ(failedPath, "");
        EXPECT_EQ(error, 0);
    }
    for (int i = 0; i < files; ++i)
        ASSERT_EQ(rig::ReadFile((folder.path / ("f" + std::to_string(i))).string()),
                  std::string(static_cast<size_t>(i) * 200, static_cast<char>('a' + i % 26)))
            << i;
    EXPECT_EQ(DoneMarks(log), std::vector<bool>(files, true));
}

TEST(ExtractWriter, AfterTheFirstFailureNothingIsWrittenOrMarked)
{
    Folder folder;
    CRunLog log;
    const std::string before = (folder.path / "before").string();
    const std::string after = (folder.path / "after").string();
    CExtractWriter writer(&log);
    writer.Write(Create(before), Bytes(100, 'b'), log.AddItem(CRunLog::kLocal, CRunLog::kFile, before, nullptr, 100),
                 before);
    // A disk that is full: every write fails.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    writer.Write(full, Bytes(100, 'f'), log.AddItem(CRunLog::kLocal, CRunLog::kFile, "full", nullptr, 100), "full");
    writer.Write(Create(after), Bytes(100, 'a'), log.AddItem(CRunLog::kLocal, CRunLog::kFile, after, nullptr, 100),
                 after);
    std::string failedPath;
    int error = 0;
    EXPECT_FALSE(writer.Finish(&failedPath, &error));
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(failedPath, "full");
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(rig::ReadFile(before), std::string(100, 'b'));
    // Created by the caller, then left empty and not done: a rollback removes it, a resumed
    // extraction writes it again.
    EXPECT_TRUE(rig::PathExists(after));
    EXPECT_EQ(rig::ReadFile(after), "");
    EXPECT_EQ(DoneMarks(log), (std::vector<bool>{true, false, false}));
}
