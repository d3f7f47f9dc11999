// The loader step's parts that need no server: the progress-mark reader of the server-to-server
// transfer and its progress sink, and the upload source of the relay.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "engine/LoaderUploadSource.h"
#include "engine/ServiceHosts.h"
#include "engine/ServerTransferProgress.h"
#include "package/Archive.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/ScopedEnv.h"

using namespace enginetest;

static ::testing::Environment* const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

namespace {

TEST(LoaderMarks, LastCompleteMarkIsRead)
{
    struct Case {
        const char* text;
        bool found;
        int64_t done;
        int64_t total;
    };
    const std::vector<Case> cases = {
        {"(1/4)(2/4)(3/4)(120/480)", true, 120, 480},
        {"(1/4)...(120/480)", true, 120, 480},
        {"(120/480)\nLOADERS INSTALLED", true, 120, 480},
        {"(1/4)(12", true, 1, 4},           // the last mark is not complete yet
        {"(12", false, 0, 0},
        {"", false, 0, 0},
        {"no marks in this text", false, 0, 0},
        {")(", false, 0, 0},
        {")", false, 0, 0},
        {"(7)", true, 7, 0},                // a number not read is 0
        {"(/9)", true, 0, 0},
        {"(abc)", true, 0, 0},
        {"( 5 / 10)", true, 5, 0},          // "%i/%i": blanks before a number only
        {"(5/ 10)", true, 5, 10},
        {"(010/0x20)", true, 8, 32},        // C's %i: octal and hexadecimal forms
        {"(-3/4)", true, -3, 4},
        {"(99999999999/480)", true, 99999999999, 480},  // past 2^31: a loader archive may be that big
        {"(99999999999999999999/0x7fffffffffffffff0)", true, INT64_MAX, INT64_MAX},  // held within the range
        {"(-99999999999999999999/480)", true, INT64_MIN, 480},
        {"(1/2) trailing ) text", true, 1, 2},        // the last ")" closes "1/2) trailing "
        {"((3/6)", true, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t done = -1;
        int64_t total = -1;
        EXPECT_EQ(c.found, CServerTransferProgress::ParseLastMark(c.text, done, total));
        if (c.found) {
            EXPECT_EQ(c.done, done);
            EXPECT_EQ(c.total, total);
        }
    }
}

// Every prefix of a streamed answer, and random bytes, go through the reader without harm (run
// under the sanitizers); a prefix never reports more than the whole answer's last mark.
TEST(LoaderMarks, PrefixesAndGarbage)
{
    std::string stream;
    for (int i = 1; i <= 200; ++i)
        stream += "(" + std::to_string(i * 37) + "/7400)";
    stream += "\nLOADERS INSTALLED";
    for (size_t n = 0; n <= stream.size(); ++n) {
        int64_t done = 0;
        int64_t total = 0;
        if (CServerTransferProgress::ParseLastMark(stream.substr(0, n), done, total)) {
            EXPECT_LE(done, 7400);
            EXPECT_EQ(7400, total);
        }
    }
    std::mt19937 random(20261215);
    const std::string alphabet = "()/0123456789x-+ \n\0abc";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 40, '\0');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        int64_t done = 0;
        int64_t total = 0;
        CServerTransferProgress::ParseLastMark(text, done, total);
    }
}

class ServerProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<CInstaller>(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "2", "");
        engine->SetListener(&listener);
    }
    void TearDown() override
    {
        engine->SetListener(nullptr);
        engine.reset();
    }

    DriverFolder folder;
    RecordingListener listener;
    std::unique_ptr<CInstaller> engine;
};

TEST_F(ServerProgress, ReportsTheLastMarkAsLoaderProgress)
{
    CTaskControl task;
    std::string received;
    CServerTransferProgress progress(engine.get(), &task, &received, "Loader Package");
    EXPECT_FALSE(progress.TransferProgress(0, 0, 0, 0, nullptr, 0, 0));
    EXPECT_EQ(0u, listener.Count());  // nothing received yet: nothing reported

    received = "(1/4)(2/4)(120/480)(13";
    // The transfer's own counters are ignored.
    EXPECT_FALSE(progress.TransferProgress(1000, 999, 5, 4, nullptr, 7, 9));
    const std::vector<Report> reports = listener.Reports();
    ASSERT_EQ(1u, reports.size());
    const Report& r = reports[0];
    EXPECT_EQ(Report::Progress, r.kind);
    EXPECT_EQ(5, r.code);
    EXPECT_EQ("Loader Package", r.text);
    const int expected[] = {0, 120, 0, 480, 120, 1, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(expected[i], r.values[i]) << "value " << i;
}

TEST_F(ServerProgress, MarksWithoutAPositiveTotalAreNotReported)
{
    std::string received;
    CServerTransferProgress progress(engine.get(), nullptr, &received, "Loader Package");
    for (const char* text : {"(7)", "(abc)", "(5/0)", "(5/-3)", "(12", "no marks"}) {
        received = text;
        EXPECT_FALSE(progress.TransferProgress(0, 0, 0, 0, nullptr, 0, 0)) << text;
    }
    EXPECT_EQ(0u, listener.Count());
}

TEST_F(ServerProgress, StopsWhenTheTaskStops)
{
    CTaskControl task;
    std::string received = "(1/2)";
    CServerTransferProgress progress(engine.get(), &task, &received, "Loader Package");
    task.RequestStop();
    EXPECT_TRUE(progress.TransferProgress(0, 0, 0, 0, nullptr, 0, 0));
    EXPECT_EQ(0u, listener.Count());
}

// An entry's data from memory, as the archive readers hand it out.
class MemoryStream : public archive_stream {
public:
    explicit MemoryStream(std::string data) : data(std::move(data)) {}
    int Read(void* buf, int n) override
    {
        const size_t take = std::min(static_cast<size_t>(n), data.size() - pos);
        std::memcpy(buf, data.data() + pos, take);
        pos += take;
        biggestAsk = std::max(biggestAsk, n);
        return static_cast<int>(take);
    }
    int biggestAsk = 0;

private:
    std::string data;
    size_t pos = 0;
};

TEST(LoaderUploadSource, ReadsAtMost1024BytesAndCounts)
{
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13);
    MemoryStream stream(data);
    CTaskControl task;
    CLoaderUploadSource source(&stream, &task);
    EXPECT_FALSE(source.HasStarted());

    struct Ask {
        size_t size;
        size_t count;
        size_t expected;
    };
    const std::vector<Ask> asks = {
        {1, 16384, 1024},                                      // libcurl's usual ask
        {3, 100, 300},                                         // size x count below the limit
        {std::numeric_limits<size_t>::max() / 2, 4, 1024},     // a product that does not fit
        {1, 0, 0},
        {0, 10, 0},
        {1, 4096, 652},                                        // the rest of the entry
        {1, 4096, 0},                                          // its end
    };
    std::string sent;
    std::vector<char> buffer(4096);
    for (const Ask& a : asks) {
        const size_t got = source.Read(buffer.data(), a.size, a.count);
        EXPECT_EQ(a.expected, got) << a.size << " x " << a.count;
        if (got != CUploadSource::kReadAbort)
            sent.append(buffer.data(), got);
    }
    EXPECT_EQ(data, sent);
    EXPECT_TRUE(source.HasStarted());
    EXPECT_EQ(3000, source.Delivered());
    EXPECT_LE(stream.biggestAsk, 1024);
}

TEST(LoaderUploadSource, StopAbortsTheUpload)
{
    MemoryStream stream(std::string(5000, 'x'));
    CTaskControl task;
    CLoaderUploadSource source(&stream, &task);
    std::vector<char> buffer(2048);
    EXPECT_EQ(1024u, source.Read(buffer.data(), 1, buffer.size()));
    task.RequestStop();
    // The transfer client hands this to libcurl, which ends the upload as stopped.
    EXPECT_EQ(CUploadSource::kReadAbort, source.Read(buffer.data(), 1, buffer.size()));
    EXPECT_EQ(1024, source.Delivered());
}

TEST(LoaderService, SchemeSetting)
{
    struct Case {
        const char* value;  // null: not set
        const char* scheme;
    };
    const std::vector<Case> cases = {
        // HTTPS unless the setting asks for plain HTTP.
        {nullptr, "https"}, {"", "https"},    {"0", "http"},     {"no", "http"},    {" Off ", "http"},
        {"FALSE", "http"},  {"1", "https"},   {"yes", "https"},  {"on", "https"},   {"junk", "https"},
    };
    testenv::ScopedEnv https("INSTALLER_LOADER_HTTPS", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        https.Set(c.value);
        EXPECT_EQ(c.scheme, services::LoaderServiceScheme());
    }
}

}  // namespace
