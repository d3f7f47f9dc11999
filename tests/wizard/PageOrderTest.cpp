// The page order as a table: every install mode, package flag and step flag combination walks
// forward to the done page and back to the intro page without a missing page, and the paths
// named for typical runs are the ones taken.
#include "wizard/PageOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wizard::PageId;
using wizard::PageOrderState;

const char* Name(PageId p)
{
    static const char* const names[] = {"Intro",      "License", "IntroFile", "LocalRemote", "InstallLoc", "FTPAccount",
                                        "HTTP",       "Review",  "Actions",   "Done",        "None"};
    return names[static_cast<int>(p)];
}

std::string PathText(const std::vector<PageId>& path)
{
    std::string out;
    for (PageId p : path)
        out += std::string(out.empty() ? "" : " ") + Name(p);
    return out;
}

// Presses Next from the intro page until the done page, as the wizard would: leaving the intro
// page stores its option as the mode and the row choice as P; leaving the type page sets R.
std::vector<PageId> WalkForward(PageOrderState& s)
{
    std::vector<PageId> path{PageId::Intro};
    while (path.back() != PageId::Done && path.back() != PageId::None && path.size() < 20) {
        const PageId from = path.back();
        const PageId to = wizard::NextPageOf(from, s);
        if (from == PageId::Intro) {
            s.mode = s.introOption;
            s.previousSelected = s.rowSelected;
        }
        if (from == PageId::LocalRemote)
            s.remote = !s.localChosen;
        path.push_back(to);
    }
    return path;
}

std::vector<PageId> WalkBack(PageId from, const PageOrderState& s)
{
    std::vector<PageId> path{from};
    while (path.back() != PageId::Intro && path.back() != PageId::None && path.size() < 20)
        path.push_back(wizard::PrevPageOf(path.back(), s));
    return path;
}

TEST(PageOrder, EveryCombinationReachesDoneAndComesBack)
{
    int combinations = 0;
    for (InstallMode option : {InstallMode::Fresh, InstallMode::Continue, InstallMode::Configure})
        for (int bits = 0; bits < (1 << 10); ++bits) {
            PageOrderState s;
            s.introOption = option;
            s.rowSelected = bits & 1;
            s.hasLicence = bits & 2;
            s.hasIntroFile = bits & 4;
            s.localOffered = bits & 8;
            s.remote = bits & 16;
            s.needsWebServer = bits & 32;
            s.packageDone = bits & 64;
            s.loadersDone = bits & 128;
            s.scriptRun = bits & 256;
            s.localChosen = bits & 512;
            // Continuing or configuring needs a recorded install.
            if (option != InstallMode::Fresh && !s.rowSelected)
                continue;
            ++combinations;
            const std::vector<PageId> forward = WalkForward(s);
            SCOPED_TRACE(std::to_string(static_cast<int>(option)) + "/" + std::to_string(bits) + ": " + PathText(forward));
            ASSERT_EQ(forward.back(), PageId::Done);
            EXPECT_EQ(wizard::NextPageOf(PageId::Done, s), PageId::None);  // Next reads "&Finish"
            // Back from every page of the walk and from the pages after the done page's chain.
            for (PageId page : forward) {
                const std::vector<PageId> back = WalkBack(page, s);
                ASSERT_EQ(back.back(), PageId::Intro) << "back from " << Name(page) << ": " << PathText(back);
            }
            // Asking again changes nothing: the rules keep no state.
            EXPECT_EQ(WalkBack(PageId::Done, s), WalkBack(PageId::Done, s));
        }
    EXPECT_EQ(combinations, 1024 + 512 + 512);
}

TEST(PageOrder, TypicalRuns)
{
    struct Case {
        const char* what;
        PageOrderState state;
        std::string forward;
        std::string back;  // from the last page before the done page, or from the done page
    };
    auto S = [](auto set) {
        PageOrderState s;
        set(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"no licence, notes or local install", S([](PageOrderState& s) { s.needsWebServer = true; }),
         "Intro FTPAccount HTTP Review Actions Done", "Actions HTTP FTPAccount Intro"},
        {"licence and notes, no local install",
         S([](PageOrderState& s) { s.hasLicence = s.hasIntroFile = s.needsWebServer = true; }),
         "Intro License IntroFile FTPAccount HTTP Review Actions Done",
         "Actions HTTP FTPAccount IntroFile License Intro"},
        {"local install chosen, no web server",
         S([](PageOrderState& s) { s.hasLicence = s.localOffered = s.localChosen = true; }),
         "Intro License LocalRemote InstallLoc Review Actions Done", "Actions InstallLoc LocalRemote License Intro"},
        {"continue an install with loaders done and script run",
         S([](PageOrderState& s) {
             s.introOption = InstallMode::Continue;
             s.rowSelected = s.packageDone = s.loadersDone = s.scriptRun = true;
         }),
         "Intro Done", "Actions Intro"},
        {"continue an uploaded install without loaders",
         S([](PageOrderState& s) {
             s.introOption = InstallMode::Continue;
             s.rowSelected = s.packageDone = s.needsWebServer = true;
         }),
         "Intro FTPAccount HTTP Review Actions Done", "Actions HTTP Intro"},
        {"configure a local install",
         S([](PageOrderState& s) {
             s.introOption = InstallMode::Configure;
             s.rowSelected = true;
             s.remote = false;
         }),
         "Intro Done", "Actions InstallLoc Intro"},
        {"configure a remote install", S([](PageOrderState& s) {
             s.introOption = InstallMode::Configure;
             s.rowSelected = s.needsWebServer = true;
         }),
         "Intro FTPAccount Done", "Actions HTTP FTPAccount Intro"},
        {"fresh install over a recorded target", S([](PageOrderState& s) {
             s.rowSelected = s.hasLicence = s.hasIntroFile = s.localOffered = true;
         }),
         "Intro FTPAccount Review Actions Done", "Actions FTPAccount Intro"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PathText(WalkForward(c.state)), c.forward);
        EXPECT_EQ(PathText(WalkBack(PageId::Actions, c.state)), c.back);
    }
}

TEST(PageOrder, LeavingTheIntroPage)
{
    struct Case {
        InstallMode option;
        bool row, changed;
        InstallMode oldMode;
        bool load, clear, reset;
        bool overwrite = false;
    };
    const std::vector<Case> cases = {
        {InstallMode::Fresh, false, true, InstallMode::Fresh, false, true, false},   // first fresh install
        {InstallMode::Fresh, false, false, InstallMode::Fresh, false, false, false}, // left again without a change
        {InstallMode::Fresh, true, true, InstallMode::Fresh, true, true, false},     // fresh install over a recorded target
        {InstallMode::Continue, true, true, InstallMode::Fresh, true, false, false, true},  // continue
        {InstallMode::Continue, true, false, InstallMode::Continue, false, false, false},  // continue, left a second time
        {InstallMode::Configure, true, true, InstallMode::Continue, true, false, false},    // configure
        {InstallMode::Fresh, false, true, InstallMode::Continue, false, true, true},    // back to fresh after continuing
        {InstallMode::Fresh, true, true, InstallMode::Continue, true, true, false},     // back to fresh, a row still selected: keep it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.option) << c.row << c.changed
                                          << static_cast<int>(c.oldMode));
        const wizard::IntroDeparture d = wizard::DecideIntroDeparture(c.option, c.row, c.changed, c.oldMode);
        EXPECT_EQ(d.loadSelectedTarget, c.load);
        EXPECT_EQ(d.clearStepAndCheckFlags, c.clear);
        EXPECT_EQ(d.resetAccount, c.reset);
        EXPECT_EQ(d.allowOverwrite, c.overwrite);
    }
}

TEST(PageOrder, HelpNumbers)
{
    EXPECT_EQ(wizard::HelpPageNumber(PageId::Intro), 1);
    EXPECT_EQ(wizard::HelpPageNumber(PageId::Actions), 9);
    EXPECT_EQ(wizard::HelpPageNumber(PageId::Done), 10);
    EXPECT_EQ(wizard::HelpPageNumber(PageId::None), 0);
}

}  // namespace
