// The dialog seam: the unattended log with scripted answers, and boxes asked from worker
// threads handed to the window thread (a console event loop stands in for the windows' one).
#include "platform/DialogSeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/apptrait.h>
#include <wx/init.h>
#include <wx/thread.h>

namespace {

using dialogs::Answer;
using dialogs::Box;
using dialogs::Buttons;

class ConsoleApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
};

// One wx start-up for the whole program: the seam hands work to wxTheApp.
class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        wxAppConsole::SetInstance(new ConsoleApp);
        int argc = 1;
        static char name[] = "test_platform_dialogs";
        char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxAppConsole::GetInstance()->CallOnInit());
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets the seam's environment variables for the length of a test and starts the seam afresh:
// the scripted answers from their first word, no presenter, waits not abandoned. Everything is
// put back as it was at the end, so tests can run one after another in one process.
class SeamEnv {
public:
    SeamEnv(const char* log, const char* answers)
        : m_log(Get("INSTALLER_DIALOG_LOG")), m_answers(Get("INSTALLER_DIALOG_ANSWERS"))
    {
        Set("INSTALLER_DIALOG_LOG", log);
        Set("INSTALLER_DIALOG_ANSWERS", answers);
        dialogs::ResetAnswers();
        dialogs::ResumeWaits();
        dialogs::SetPresenter(nullptr);
    }
    ~SeamEnv()
    {
        dialogs::SetPresenter(nullptr);
        dialogs::ResumeWaits();
        Set("INSTALLER_DIALOG_LOG", m_log ? m_log->c_str() : nullptr);
        Set("INSTALLER_DIALOG_ANSWERS", m_answers ? m_answers->c_str() : nullptr);
        dialogs::ResetAnswers();
    }

private:
    static std::optional<std::string> Get(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> m_log, m_answers;
};

Box Question(const wxString& text, Buttons buttons, Answer def)
{
    Box box;
    box.caption = "Setup";
    box.text = text;
    box.buttons = buttons;
    box.defaultAnswer = def;
    box.icon = dialogs::Icon::Question;
    return box;
}

class Recorder : public dialogs::Presenter {
public:
    Answer Present(const Box& box) override
    {
        std::lock_guard<std::mutex> guard(lock);
        onWindowThread.push_back(wxThread::IsMain());
        texts.push_back(box.text);
        return box.text.EndsWith("yes") ? Answer::Yes : Answer::No;
    }
    std::mutex lock;
    std::vector<bool> onWindowThread;
    std::vector<wxString> texts;
};

TEST(DialogSeam, LogLinesAndScriptedAnswers)
{
    const std::string log = (std::filesystem::temp_directory_path() / ("tw-seam-" + std::to_string(::getpid()))).string();
    std::filesystem::remove(log);
    SeamEnv env(log.c_str(), "no, yes,bogus,cancel");
    EXPECT_EQ(dialogs::Ask(Question("one", Buttons::YesNo, Answer::Yes)), Answer::No);
    EXPECT_EQ(dialogs::Ask(Question("two", Buttons::YesNoCancel, Answer::No)), Answer::Yes);
    // A word that is not one of the box's buttons gives the default, and is used up.
    EXPECT_EQ(dialogs::Ask(Question("three", Buttons::YesNo, Answer::Yes)), Answer::Yes);
    EXPECT_EQ(dialogs::Ask(Question("four", Buttons::OkCancel, Answer::Ok)), Answer::Cancel);
    // None left: the default.
    EXPECT_EQ(dialogs::Ask(Question("five", Buttons::YesNo, Answer::No)), Answer::No);
    dialogs::Tell("Cap \"q\"", wxString::FromUTF8("line1\nline2\t\\ \x01 caf\xc3\xa9"));

    const std::string expected =
        "{\"caption\":\"Setup\",\"text\":\"one\",\"buttons\":[\"yes\",\"no\"],\"answer\":\"no\"}\n"
        "{\"caption\":\"Setup\",\"text\":\"two\",\"buttons\":[\"yes\",\"no\",\"cancel\"],\"answer\":\"yes\"}\n"
        "{\"caption\":\"Setup\",\"text\":\"three\",\"buttons\":[\"yes\",\"no\"],\"answer\":\"yes\"}\n"
        "{\"caption\":\"Setup\",\"text\":\"four\",\"buttons\":[\"ok\",\"cancel\"],\"answer\":\"cancel\"}\n"
        "{\"caption\":\"Setup\",\"text\":\"five\",\"buttons\":[\"yes\",\"no\"],\"answer\":\"no\"}\n"
        "{\"caption\":\"Cap \\\"q\\\"\",\"text\":\"line1\\nline2\\t\\\\ \\u0001 caf\xc3\xa9\",\"buttons\":[\"ok\"],"
        "\"answer\":\"ok\"}\n";
    EXPECT_EQ(ReadAll(log), expected);

    // A new answer list starts again from its first word.
    ::setenv("INSTALLER_DIALOG_ANSWERS", "yes", 1);
    EXPECT_EQ(dialogs::Ask(Question("six", Buttons::YesNo, Answer::No)), Answer::Yes);
    // So does the same list once it is reset (the next test of the program scripts it anew).
    EXPECT_EQ(dialogs::Ask(Question("seven", Buttons::YesNo, Answer::No)), Answer::No);
    dialogs::ResetAnswers();
    EXPECT_EQ(dialogs::Ask(Question("eight", Buttons::YesNo, Answer::No)), Answer::Yes);
    std::filesystem::remove(log);
}

TEST(DialogSeam, WithoutPresenterEveryBoxAnswersItsDefault)
{
    SeamEnv env(nullptr, nullptr);
    dialogs::SetPresenter(nullptr);
    EXPECT_EQ(dialogs::Ask(Question("q", Buttons::YesNo, Answer::No)), Answer::No);
    EXPECT_EQ(dialogs::Ask(Question("q", Buttons::OkCancel, Answer::Cancel)), Answer::Cancel);
}

TEST(DialogSeam, QuestionsFromWorkersReachTheWindowThread)
{
    SeamEnv env(nullptr, nullptr);
    Recorder recorder;
    dialogs::SetPresenter(&recorder);

    // On the window thread the presenter is called directly.
    EXPECT_EQ(dialogs::Ask(Question("main yes", Buttons::YesNo, Answer::No)), Answer::Yes);

    // The console loop of wxBase (a plain wxEventLoop would be the GUI one here).
    std::unique_ptr<wxEventLoopBase> owned(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopBase& loop = *owned;
    constexpr int kWorkers = 4;
    std::atomic<int> left{kWorkers};
    std::vector<Answer> answers(kWorkers, Answer::Ok);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            answers[i] = dialogs::Ask(Question(wxString::Format("worker %d %s", i, i % 2 ? "yes" : "no"),
                                               Buttons::YesNo, Answer::Cancel));
            if (--left == 0)
                wxAppConsole::GetInstance()->CallAfter([&loop] { loop.ScheduleExit(); });
        });
    }
    // Watchdog: a lost hand-over ends the loop instead of hanging the test.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done)
            wxAppConsole::GetInstance()->CallAfter([&loop] { loop.ScheduleExit(); });
    });
    loop.Run();
    done = true;
    watchdog.join();
    EXPECT_EQ(left.load(), 0) << "a worker's question was not answered";
    dialogs::AbandonWaits();  // so a lost worker cannot block the join below
    for (std::thread& t : workers)
        t.join();

    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(answers[i], i % 2 ? Answer::Yes : Answer::No) << i;
    ASSERT_EQ(recorder.onWindowThread.size(), size_t{kWorkers + 1});
    for (bool onMain : recorder.onWindowThread)
        EXPECT_TRUE(onMain);
    dialogs::SetPresenter(nullptr);
}

// Once waits are abandoned they stay so until ResumeWaits (the fixture's end calls it).
TEST(DialogSeam, AbandonedWaitsAnswerTheDefault)
{
    SeamEnv env(nullptr, nullptr);
    Recorder recorder;
    dialogs::SetPresenter(&recorder);
    // No event loop runs here, so the hand-over never happens until the wait is abandoned.
    Answer answer = Answer::Ok;
    std::thread worker([&] { answer = dialogs::Ask(Question("stuck", Buttons::YesNo, Answer::No)); });
    dialogs::AbandonWaits();
    worker.join();
    EXPECT_EQ(answer, Answer::No);
    // Later questions from workers answer at once.
    std::thread later([&] { answer = dialogs::Ask(Question("later yes", Buttons::YesNo, Answer::No)); });
    later.join();
    EXPECT_EQ(answer, Answer::No);
    EXPECT_TRUE(recorder.texts.empty());
    dialogs::SetPresenter(nullptr);
}

}  // namespace
