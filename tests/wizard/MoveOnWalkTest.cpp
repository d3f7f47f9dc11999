// A run that moves on from folder A to folder B, walked in the real wizard: an earlier install at
// A (a configuration file the user edited, a photo of the user's, a file only its owner may
// read), Install over it, Back on the progress page, folder B, Install, Yes to the settings
// question, Finish. Back comes while A's extraction runs (and stops it), or once it has ended
// (before the page heard of it, or during the loader step): A ends exactly as before and B holds
// the package, never a success for an empty B. Once A's tidy runs, Back is not offered, and the
// done page says A is installed.
//
// The moment of Back is fixed by holding the task inside one of its reports: the progress page's
// reports pass through a stand-in listener that holds the chosen one until the Back has asked
// the task to stop, so nothing depends on how fast the machine is.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "records/TargetJournal.h"
#include "transfer/TaskListener.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_Install_Loc.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

namespace fs = std::filesystem;
using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kSuccess = "This wizard has successfully completed all installation tasks.";

// Stands between the engine and the progress page: every report goes on to the page as it is;
// the one that matches is held inside its report, before it goes on, until Release. The task that
// sends it waits there, so it neither goes on nor ends. The engine keeps its listener lock across
// a report, so while one is held nothing may swap the engine's listener (a page does so only
// when it is shown, which a held walk does not reach before the release).
class ReportHold : public CTaskListener {
public:
    // Whether a report (kind "stage", "progress" or "done", with its stage or code) is the one to
    // hold; asked for every report until one matched.
    using Match = std::function<bool(const std::string& kind, int code)>;

    ReportHold(CTaskListener* page, Match match) : page(page), match(std::move(match)) {}

    bool StageStarted(int stage) override
    {
        Hold("stage", stage);
        return page->StageStarted(stage);
    }
    bool Progress(const ProgressFigures& figures) override
    {
        Hold("progress", figures.stage);
        return page->Progress(figures);
    }
    bool StepDone(int code, const wxString& text) override
    {
        Hold("done", code);
        return page->StepDone(code, text);
    }
    void Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context) override
    {
        page->Message(code, text, offerReport, allowRetry, context);
    }

    bool Reached() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return reached;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }

private:
    void Hold(const std::string& kind, int code)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (reached || !match(kind, code))
            return;
        reached = true;
        // Bounded: a walk that never releases fails on its watchdog, and the task then goes on.
        changed.wait_for(guard, std::chrono::seconds(150), [this] { return released; });
    }

    CTaskListener* const page;
    const Match match;
    mutable std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
};

// The package made for the walk: the sample application and enough files of random bytes that
// A's extraction has many files to move aside.
std::string MakePackageSource(const std::string& name)
{
    const std::string app = wiztest::DisplayEnvironment::Home() + "/" + name + "-app";
    fs::remove_all(app);
    fs::copy(std::string(TW_SOURCE_DIR) + "/samples/app", app, fs::copy_options::recursive);
    std::mt19937 random(11);
    for (int d = 0; d < 4; ++d) {
        const std::string folder = app + "/lib/part" + std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < 60; ++f) {
            std::string bytes(6 * 1024 + 97 * f, '\0');
            for (char& c : bytes)
                c = static_cast<char>(random());
            std::ofstream(folder + "/f" + std::to_string(f) + ".php", std::ios::binary) << bytes;
        }
    }
    return wiztest::ArchiveSource(app, name);
}

// The earlier install at folder/guestbook: the package's names with the older version's bytes,
// the configuration file as the user edited it, a photo of the user's and a file only its owner
// may read.
void PutEarlierInstall(const std::string& source, const std::string& folder)
{
    const fs::path from = fs::path(source) / "app";
    const fs::path to = fs::path(folder) / "guestbook";
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path at = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(at);
            continue;
        }
        fs::create_directories(at.parent_path());
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::ofstream(at, std::ios::binary) << "older version\n" << bytes.str().substr(0, bytes.str().size() / 2);
    }
    std::ofstream(to / "config.php") << "<?php // edited by the user\n$db = 'mine';\n";
    ::chmod((to / "config.php").c_str(), 0640);
    std::ofstream(to / "data/photo.jpg", std::ios::binary) << std::string(3000, '\x99');
    std::ofstream(to / "lib/part1/f3.php") << "<?php // only the owner reads this\n";
    ::chmod((to / "lib/part1/f3.php").c_str(), 0600);
}

// path -> "type mode size digest" of every entry below root, links as themselves; a folder's
// size plays no part.
std::map<std::string, std::string> Listing(const std::string& root)
{
    std::map<std::string, std::string> out;
    if (!fs::exists(root))
        return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        const std::string mode = std::to_string(st.st_mode & 07777);
        if (S_ISDIR(st.st_mode)) {
            out[rel + "/"] = "d " + mode;
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        out[rel] = std::string(S_ISLNK(st.st_mode) ? "l " : "f ") + mode + " " + std::to_string(st.st_size) + " " +
                   std::to_string(std::hash<std::string>()(bytes.str()));
    }
    return out;
}

// How many files stand in the run's kept folders below folder.
int KeptCount(const std::string& folder)
{
    int count = 0;
    if (!fs::exists(folder))
        return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().generic_string().find("/kept/") != std::string::npos)
            ++count;
    return count;
}

void TypeFolder(WizardHarness& h, const std::string& folder)
{
    h.Do("type " + folder, [&h, folder] {
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(wxString::FromUTF8(folder));
    });
}

std::string LogOf(WizardHarness& h)
{
    wxString log;
    h.Engine().GetRunLog()->ReadAll(&log);
    return ToUtf8(log);
}

// The sample package without its launch page: no web server is needed, so the folder page leads
// straight to the review page.
std::string Manifest() { return wiztest::Replaced(wiztest::SampleManifest(), "launch-page index.php\n", ""); }

// What every walk starts from: an earlier install at folder A and an empty folder B, and the
// package, in a wizard of their own.
struct Walk {
    Walk() : source(MakePackageSource("moveon-src")), h(Manifest(), "--app '" + source + "'")
    {
        fs::create_directories(b);
        PutEarlierInstall(source, a);
        before = Listing(a);
        package = wiztest::Tree(source + "/app");
    }
    ~Walk()
    {
        // A walk cut short by the watchdog may have left a task held: the shutdown waits for it.
        if (hold)
            hold->Release();
    }

    // From the intro page through the overwrite question at A to Install, with the reports of
    // A's run passing through a hold at match; steps up to the one that sees it held.
    void InstallAtA(const ReportHold::Match& match)
    {
        h.WalkToLocalFolderPage();
        TypeFolder(h, a);
        h.Do("the overwrite question",
             [this] { h.Presenter().Expect("Overwrite the previous installation?", dialogs::Answer::Yes); });
        h.Next();
        h.WaitForPage(PageId::Review);
        // The stand-in takes the page's place at once, in the same turn of the window thread that
        // started the task: the report it holds comes later in A's run whatever the task did first.
        h.Do("Install at A, the reports passing through the hold", [this, match] {
            wiztest::Click(h.Wizard().GetNextButton());
            ASSERT_EQ(h.CurrentPage(), PageId::Actions);
            CTaskListener* page = h.Engine().GetListener();
            ASSERT_NE(page, nullptr);
            hold = std::make_shared<ReportHold>(page, match);
            h.Engine().SetListener(hold.get());
        });
        h.WaitUntil("A's run held at its moment", [this] { return hold && hold->Reached(); });
        h.Do("A's journal", [this] { journalA = CTargetJournal::FileFor(h.Engine().GetTargetSettings()); });
    }

    // The done page's word on the install just made.
    void ExpectSuccess()
    {
        auto* done = static_cast<WizardPage_Done*>(h.Wizard().PageFor(PageId::Done));
        const std::string message = ToUtf8(done->GetMessage()->GetLabel());
        EXPECT_FALSE(h.Wizard().GetInstallFailed()) << message;
        EXPECT_NE(message.find(kSuccess), std::string::npos) << message;
    }

    // folder/guestbook holds the package with the user's photo beside it, and nothing else.
    void ExpectInstalled(const std::string& folder, bool withPhoto)
    {
        std::map<std::string, std::string> installed = wiztest::Tree(folder + "/guestbook");
        if (withPhoto) {
            EXPECT_EQ(1u, installed.erase("data/photo.jpg"));
        }
        EXPECT_EQ(installed.size(), package.size());
        EXPECT_TRUE(installed == package);
    }

    // Runs the steps; on a failure, says where the walk ended, with the boxes and the run log.
    void Run()
    {
        EXPECT_TRUE(h.Run(std::chrono::seconds(120)));
        if (hold)
            hold->Release();
        EXPECT_EQ(h.Presenter().Pending(), 0u);
        if (::testing::Test::HasFailure()) {
            std::string boxes;
            for (const std::string& box : h.Presenter().Seen())
                boxes += box + "\n----\n";
            ADD_FAILURE() << "ended on page " << static_cast<int>(h.CurrentPage()) << "\nboxes:\n" << boxes
                          << "\nrun log:\n" << LogOf(h);
        }
    }

    // First, so it outlives the run: the engine may still name it as its listener when the
    // harness takes the run down.
    std::shared_ptr<ReportHold> hold;
    const std::string source;
    WizardHarness h;
    const std::string a = h.DriverFolder() + "../A";
    const std::string b = h.DriverFolder() + "../B";
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> package;
    std::string journalA;
};

// When Back comes in A's run.
struct Moment {
    const char* name;
    ReportHold::Match match;
    // The extraction at A was stopped by the Back: the target is left overwritten in part.
    bool stopsExtraction;
};

// Back at the moment, folder B, Install, Yes to the settings question, Finish: A exactly as
// before (the run's put-back of A), B the whole package.
void MoveOnFromAnOverwrittenFolder(const Moment& moment)
{
    SCOPED_TRACE(moment.name);
    Walk w;
    WizardHarness& h = w.h;
    w.InstallAtA(moment.match);
    h.Do("A overwritten in part or whole, its originals kept", [&w] {
        EXPECT_TRUE(fs::exists(w.journalA)) << w.journalA;
        EXPECT_GT(KeptCount(w.a + "/guestbook"), 0);
        EXPECT_EQ(w.h.CurrentPage(), PageId::Actions);
        EXPECT_TRUE(w.h.Wizard().GetBackButton()->IsEnabled());
    });
    h.Back();
    // The Back's stop reaches the held task while it waits; only then is it let go, so it stops
    // at its next checkpoint and not one later.
    h.WaitUntil("the stop asked of the held task",
                [&h] { return LogOf(h).find("ms after its cancel.") != std::string::npos; });
    h.Do("let the task go", [&w] { w.hold->Release(); });
    h.WaitUntil("back on the folder page, A's tasks ended", [&h] {
        return h.CurrentPage() == PageId::InstallLoc && h.Engine().GetTaskCount() == 0 &&
               h.Wizard().GetNextButton()->IsEnabled();
    });
    // Nothing after the step that the Back came in: A's install is not finished, nor tidied.
    h.Do("what A's run left", [&w, &moment] {
        EXPECT_EQ(!moment.stopsExtraction, w.h.Engine().GetStepFlag(CInstaller::kStepPackageDone));
        EXPECT_EQ(!moment.stopsExtraction,
                  LogOf(w.h).find("The install is complete: every file is in place.") != std::string::npos);
        EXPECT_EQ(std::string::npos, LogOf(w.h).find("Starting tidy"));
        EXPECT_GT(KeptCount(w.a + "/guestbook"), 0);
        EXPECT_TRUE(fs::exists(w.journalA));
    });
    TypeFolder(h, w.b);
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("Yes to the settings question", [&h] {
        h.Presenter().Expect("Settings changed.\nDelete installation files created with previous settings?",
                             dialogs::Answer::Yes);
    });
    h.Next();
    h.WaitForPage(PageId::Done);
    h.Expect("the tasks ended", [&h] { return h.Engine().GetTaskCount() == 0; });
    h.Do("B holds the package and the page says so; A is as it was", [&w] {
        w.ExpectSuccess();
        w.ExpectInstalled(w.b, false);
        EXPECT_EQ(w.before, Listing(w.a)) << LogOf(w.h);
        EXPECT_FALSE(fs::exists(w.journalA));
        EXPECT_FALSE(fs::exists(CTargetJournal::FileFor(w.h.Engine().GetTargetSettings())));
    });
    h.Next();  // Finish
    w.Run();
}

// Back while A's extraction runs: the task is held at its 20th report of the unpacking, after
// some of A's files were moved aside and before the last.
TEST(MoveOnWalk, BackDuringTheExtractionAtAThenBInstalledLeavesAAsItWasAndBWhole)
{
    auto reports = std::make_shared<int>(0);
    MoveOnFromAnOverwrittenFolder({"stopped during the extraction",
                                   [reports](const std::string& kind, int code) {
                                       return kind == "progress" && code == stage::kExtractPackage &&
                                              ++*reports == 20;
                                   },
                                   true});
}

// Back once A's extraction has ended: held in the extraction's own last report (the page has not
// heard of the end yet), or at the end of the loader step that follows it.
TEST(MoveOnWalk, BackAfterTheExtractionAtAThenBInstalledLeavesAAsItWasAndBWhole)
{
    const Moment moments[] = {
        {"after the extraction, before the page heard of its end",
         [](const std::string& kind, int code) { return kind == "done" && code == stepdone::kExtracted; }, false},
        {"after the extraction, during the loader step",
         [](const std::string& kind, int code) { return kind == "done" && code == stepdone::kLoadersDone; }, false},
    };
    for (const Moment& moment : moments)
        MoveOnFromAnOverwrittenFolder(moment);
}

// Once the tidy runs, A's install is finished where it stands: Back is not offered (a Back that
// stopped the tidy would leave its let-go of the replaced files half done), and the done page
// says A is installed, which it is.
TEST(MoveOnWalk, DuringTheTidyAtABackIsNotOfferedAndTheDonePageSaysAIsInstalled)
{
    Walk w;
    WizardHarness& h = w.h;
    w.InstallAtA([](const std::string& kind, int code) { return kind == "done" && code == stepdone::kTidyDone; });
    h.Do("the tidy runs: Cancel offered, Back not", [&w] {
        EXPECT_EQ(w.h.CurrentPage(), PageId::Actions);
        EXPECT_FALSE(w.h.Wizard().GetBackButton()->IsEnabled());
        EXPECT_TRUE(w.h.Wizard().GetCancelButton()->IsEnabled());
        w.hold->Release();
    });
    h.WaitForPage(PageId::Done);
    h.Expect("the tasks ended", [&h] { return h.Engine().GetTaskCount() == 0; });
    h.Do("A holds the package and the user's photo, and nothing of the run", [&w] {
        w.ExpectSuccess();
        w.ExpectInstalled(w.a, true);
        EXPECT_EQ(0, KeptCount(w.a + "/guestbook"));
        EXPECT_FALSE(fs::exists(w.journalA));
        EXPECT_TRUE(fs::is_empty(w.b));
    });
    h.Next();  // Finish
    w.Run();
}

}  // namespace
