// Paths shown whole in the real wizard: a local folder of 247 characters on the web-server page
// (every level in the instructions, the label as tall as its lines, nothing under the address
// field), a long FTP folder there for a remote install, the review page's values in one column
// with long values going on in their own column and only whole lines in the box, the done page
// naming a long folder of kept files, and the intro list's columns wide enough for what they
// hold. Set TW_OPENBOX to run the same walks under a window manager.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "panels/Wizard_Panel_Review.h"
#include "records/KeptFiles.h"
#include "records/ProductSettings.h"
#include "tests/rig/Rig.h"
#include "wizard/ReviewSummary.h"
#include "wizard/ShownText.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Intro.h"
#include "wizard/WizardPage_Review.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <wx/arrstr.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace {

namespace fs = std::filesystem;
using wizard::PageId;
using wiztest::WizardHarness;

const bool kOpenbox = std::getenv("TW_OPENBOX") != nullptr;
::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment(/*windowManager=*/kOpenbox));

std::string Shot(const std::string& name)
{
    return std::string(TW_BINARY_DIR "/wizard-shots/") + name + (kOpenbox ? "-openbox" : "") + ".png";
}

// A folder of exactly length characters below root, of many levels with "-" in their names.
std::string LongFolder(const std::string& root, size_t length)
{
    std::string path = root;
    for (int level = 1; path.size() < length; ++level)
        path += "/level-" + std::to_string(level) + "-of-a-deep-tree";
    path.resize(length);
    return path;
}

WizardPage_HTTP* HTTPPage(WizardHarness& h) { return static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP)); }
WizardPage_Review* ReviewPage(WizardHarness& h)
{
    return static_cast<WizardPage_Review*>(h.Wizard().PageFor(PageId::Review));
}

// The text without its line ends and blanks: what a reader gets from it, whatever the lines.
std::string Squeezed(const wxString& text)
{
    std::string out;
    for (const char c : text.utf8_string())
        if (c != '\n' && c != ' ')
            out += c;
    return out;
}

// Every line of the label is as wide as the label at most, and the label as tall as its lines:
// the library draws no line that the layout did not make room for.
void ExpectLabelHoldsItsLines(wxStaticText* label)
{
    const wxSize has = label->GetSize();
    for (const wxString& line : wxSplit(label->GetLabel(), '\n', '\0'))
        EXPECT_LE(label->GetTextExtent(line).x, has.x) << line;
    const int lines = static_cast<int>(wxSplit(label->GetLabel(), '\n', '\0').size());
    EXPECT_GE(has.y, lines * label->GetCharHeight()) << label->GetLabel();
    EXPECT_GE(has.y, label->GetBestSize().y) << label->GetLabel();
    EXPECT_LE(label->GetPosition().x + has.x, label->GetParent()->GetClientSize().x) << label->GetLabel();
}

// The pointer off the wizard, so that no tooltip covers the page in a screenshot.
void PointerAway(WizardHarness& h)
{
    h.Do("the pointer away", [] { wxUIActionSimulator().MouseMove(1, 1); });
    h.Pause(std::chrono::milliseconds(100));
}

// The web-server page as it is on arrival: the folder whole in the instructions (no level cut,
// no tooltip), the instructions ending above the address field, and the page holding all.
void ExpectWebServerPageShowsWhole(WizardHarness& h, const wxString& folder)
{
    Wizard_Panel_HTTP* panel = HTTPPage(h)->GetPanel();
    wxStaticText* text = panel->instructions;
    const std::string label = text->GetLabel().utf8_string();
    EXPECT_NE(Squeezed(text->GetLabel()).find(Squeezed(folder)), std::string::npos) << label;
    EXPECT_EQ(text->GetLabel().Find(wizard::kElision), wxNOT_FOUND) << label;
    EXPECT_TRUE(text->GetToolTipText().empty());
    for (const wxString& level : wxSplit(folder, '/', '\0'))
        EXPECT_NE(label.find(level.utf8_string()), std::string::npos) << level;
    EXPECT_NE(label.find("Please enter the URL of the install location"), std::string::npos) << label;
    ExpectLabelHoldsItsLines(text);
    EXPECT_LE(text->GetRect().GetBottom(), panel->addressField->GetRect().GetTop()) << label;
    const int room = HTTPPage(h)->GetClientSize().y;
    EXPECT_LE(panel->notRunning->GetRect().GetBottom(), room);
    EXPECT_LE(panel->status->GetRect().GetBottom(), room);
}

// The review page's summary: every value with a label starts in one column right of every
// label, a value too long for the box goes on in its own column, no line runs past the box,
// and the box shows whole lines only, from the first.
void ExpectSummaryInColumns(WizardHarness& h)
{
    Wizard_Panel_Review* panel = ReviewPage(h)->GetPanel();
    wxTextCtrl* text = panel->summary;
    const std::vector<wizard::ReviewLine> lines = wizard::ReviewSummaryLines(ReviewPage(h)->ReadChoices());
    ASSERT_EQ(text->GetValue(), wizard::ReviewSummaryText(lines));

    int valueColumn = -1;
    int fields = 0;
    long start = 0;
    for (const wizard::ReviewLine& line : lines) {
        const long length = static_cast<long>(wizard::ReviewSummaryText({line}).length()) - 1;
        SCOPED_TRACE(wizard::ReviewSummaryText({line}).utf8_string());
        long first = start;  // where the line's own text starts
        if (line.kind == wizard::ReviewLineKind::Field) {
            const wxPoint labelEnd = text->PositionToCoords(start + 1 + static_cast<long>(line.label.length()));
            first = start + 2 + static_cast<long>(line.label.length());
            const wxPoint value = text->PositionToCoords(first);
            if (valueColumn < 0)
                valueColumn = value.x;
            EXPECT_EQ(value.x, valueColumn);
            EXPECT_GT(value.x, labelEnd.x);
            ++fields;
        } else if (line.kind == wizard::ReviewLineKind::Item) {
            first = start + 1;
        }
        if (length > 0) {
            const wxPoint begin = text->PositionToCoords(first);
            for (long at = first; at < start + length; ++at) {
                const wxPoint p = text->PositionToCoords(at);
                EXPECT_LT(p.x, text->GetClientSize().x) << at;
                // The first character of a wrapped part stands under the line's own text.
                if (p.y > begin.y && text->PositionToCoords(at - 1).y < p.y) {
                    EXPECT_EQ(p.x, begin.x) << at;
                }
            }
        }
        start += length + 1;
    }
    EXPECT_GT(fields, 3);
    EXPECT_EQ(text->PositionToCoords(0).y, 0);
    const int pitch = text->PositionToCoords(text->XYToPosition(0, 1)).y;
    ASSERT_GT(pitch, 0);
    EXPECT_EQ(text->GetSize().y % pitch, 0) << text->GetSize().y << " " << pitch;
    EXPECT_LE(text->GetSize().y, panel->summaryBox->GetClientSize().y);
    EXPECT_GT(text->GetSize().y + pitch, panel->summaryBox->GetClientSize().y);
}

// On the web-server page: the address as if tested there, and what the probe found, so that
// Next goes on to the review page and the review shows the web server's lines.
void AsTestedThere(WizardHarness& h)
{
    h.Do("the address tested, and what the probe found", [&h] {
        CInstaller& e = h.Engine();
        e.SetHTTPEnabled(true);
        e.SetHTTPURL("http://www.example.org/level-1-of-a-deep-tree/level-2-of-a-deep-tree/guestbook/");
        HTTPPage(h)->GetPanel()->addressField->SetValue(e.GetHTTPURL());
        e.SetCheckFlag(CInstaller::kCheckWebServerTested, true);
        ServerCaps caps = e.GetServerCaps();
        caps.chmodWorks = true;
        ServerCaps::SetText(caps.serverSoftware, "Apache/2.4.57 (Debian)");
        ServerCaps::SetText(caps.extensionDir, "/usr/lib/php/20220829");
        caps.phpMajor = 8;
        caps.phpMinor = 2;
        caps.phpRelease = 7;
        caps.loadersPresent = true;
        caps.loaderMajor = 13;
        caps.loaderMinor = 4;
        e.SetServerCaps(caps);
    });
}

TEST(ShownPathsWalk, ALocalFolderOf247CharactersIsShownWholeOnTheWebServerAndReviewPages)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = LongFolder(fs::weakly_canonical(h.DriverFolder() + "../s").string(), 247);
    ASSERT_EQ(site.size(), 247u);
    h.WalkToWebServerPage(site);
    h.Pause(std::chrono::milliseconds(100));
    h.Do("the folder whole on the web-server page", [&h, &site] {
        ASSERT_EQ(h.Engine().GetLocalFolder().utf8_string(), site + "/");
        ExpectWebServerPageShowsWhole(h, h.Engine().GetLocalFolder());
    });
    PointerAway(h);
    h.Screenshot(Shot("shown-http-local-247"));
    AsTestedThere(h);
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Pause(std::chrono::milliseconds(200));
    h.Do("the review's values in one column", [&h] { ExpectSummaryInColumns(h); });
    PointerAway(h);
    h.Screenshot(Shot("shown-review-local-247"));
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(60)));
}

TEST(ShownPathsWalk, ARemoteInstallShowsItsLongFolderWholeAndItsValuesInOneColumn)
{
    WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
    h.Next();
    h.WaitForPage(PageId::HTTP);
    const std::string folder = LongFolder("/htdocs", 200) + "/";
    h.Do("a long FTP folder, as the account page would leave it", [&h, &folder] {
        CInstaller& e = h.Engine();
        e.SetFTPAccount("ftp.example.org", wxString::FromUTF8(folder), "shopkeeper", "pa55word");
        e.SetFTPPort(2121);
        HTTPPage(h)->ResetPage();
    });
    h.Pause(std::chrono::milliseconds(100));
    h.Do("the FTP folder whole on the web-server page", [&h, &folder] {
        ExpectWebServerPageShowsWhole(h, wxString::FromUTF8(folder));
        EXPECT_NE(Squeezed(HTTPPage(h)->GetPanel()->instructions->GetLabel()).find("'" + Squeezed(folder) + "'"),
                  std::string::npos);
    });
    PointerAway(h);
    h.Screenshot(Shot("shown-http-remote-long"));
    AsTestedThere(h);
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Pause(std::chrono::milliseconds(200));
    h.Do("Directory in the column of Host, User and Password", [&h] { ExpectSummaryInColumns(h); });
    PointerAway(h);
    h.Screenshot(Shot("shown-review-remote-long"));
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(60)));
}

// The sample package without its launch page: no web server, straight to the review page.
std::string SampleWithoutWebServer()
{
    return wiztest::Replaced(wiztest::SampleManifest(), "launch-page index.php\n", "");
}

TEST(ShownPathsWalk, TheDonePageNamesALongFolderOfKeptFilesWhole)
{
    WizardHarness h(SampleWithoutWebServer());
    const std::string site = LongFolder(fs::weakly_canonical(h.DriverFolder() + "../k").string(), 247);
    fs::create_directories(site + "/guestbook/css");
    for (const char* name : {"index.php", "config.php", "css/style.css"})
        ASSERT_TRUE(rig::WriteFile(site + "/guestbook/" + name, "<?php // the user's own\n"));
    // A file where the package has a folder: the extraction fails part-way, after keeping.
    ASSERT_TRUE(rig::WriteFile(site + "/guestbook/data", "in the way"));
    h.Do("install over them", [&h] {
        h.Presenter().Expect("Overwrite the previous installation?", dialogs::Answer::Yes);
    });
    h.WalkToLocalFolderPage();
    h.Do("the site folder", [&h, &site] {
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(wxString::FromUTF8(site));
    });
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("give up at once", [&h] { h.Presenter().Expect("Retry?", dialogs::Answer::No); });
    h.Next();
    h.WaitForPage(PageId::Done);
    h.Pause(std::chrono::milliseconds(100));
    h.Do("the kept files' folder named, whole in the tooltip where the page is too small", [&h] {
        auto* page = static_cast<WizardPage_Done*>(h.Wizard().PageFor(PageId::Done));
        const std::string kept = h.Engine().GetKeptFiles()->GetKeptFolder();
        ASSERT_GT(kept.size(), 247u);
        wxStaticText* text = page->GetMessage();
        EXPECT_NE(page->GetMessageText().utf8_string().find(kept), std::string::npos);
        // Two folders of over 247 characters (the kept files' and the helpers' around them)
        // are more than the page holds in full: each keeps its start and its end.
        const std::string shown = Squeezed(text->GetLabel());
        if (text->GetToolTipText().empty()) {
            EXPECT_EQ(shown, Squeezed(page->GetMessageText()));
        } else {
            EXPECT_EQ(text->GetToolTipText(), page->GetMessageText());
            EXPECT_NE(shown.find(kept.substr(0, 40)), std::string::npos) << shown;
            EXPECT_NE(shown.find(kept.substr(kept.size() - 40)), std::string::npos) << shown;
        }
        EXPECT_NE(shown.find("Theyareyourfiles"), std::string::npos) << shown;
        ExpectLabelHoldsItsLines(text);
        EXPECT_LE(text->GetRect().GetBottom(), text->GetParent()->GetClientSize().y);
    });
    PointerAway(h);
    h.Screenshot(Shot("shown-done-kept-long"));
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
}

TEST(ShownPathsWalk, TheIntroListShowsAUserNameWholeAndALongFolderShortenedWithItsTooltip)
{
    const std::string folder = LongFolder("/htdocs", 247) + "/";
    std::string settingsFile;
    {
        WizardHarness first(SampleWithoutWebServer());
        first.WaitForPage(PageId::Intro);
        first.Do("a remote install recorded", [&first, &folder, &settingsFile] {
            CInstaller& e = first.Engine();
            e.SetRemoteInstall(true);
            e.SetFTPAccount("ftp.example.org", wxString::FromUTF8(folder), "shopkeeper", wxString());
            e.SetPackageFolder("guestbook");
            for (int step : {0, 2, 3})
                e.SetStepFlag(step, true);
            CProductSettings settings(&e, e.GetPackage());
            ASSERT_TRUE(settings.Save());
            settingsFile = rig::ReadFile(CProductSettings::GetFilePath().utf8_string());
        });
        first.EndWithCancel();
        EXPECT_FALSE(first.Run());
    }
    WizardHarness h(SampleWithoutWebServer());
    ASSERT_FALSE(settingsFile.empty());
    ASSERT_TRUE(rig::WriteFile(CProductSettings::GetFilePath().utf8_string(), settingsFile));
    h.WaitForPage(PageId::Intro);
    h.Pause(std::chrono::milliseconds(100));
    h.Do("every column readable", [&h, &folder] {
        auto* intro = static_cast<WizardPage_Intro*>(h.Wizard().PageFor(PageId::Intro));
        wxListCtrl* list = intro->GetList();
        ASSERT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(list->GetItemText(0, 0), "ftp.example.org");
        EXPECT_EQ(list->GetItemText(0, 2), "shopkeeper");
        EXPECT_EQ(list->GetItemText(0, 3), "1.0.2 (installed)");
        for (int column : {0, 2, 3})
            EXPECT_GT(list->GetColumnWidth(column), list->GetTextExtent(list->GetItemText(0, column)).x) << column;
        // The folder takes the rest of the list, shortened in the middle; the row keeps it whole.
        int total = 0;
        for (int column = 0; column < 4; ++column)
            total += list->GetColumnWidth(column);
        EXPECT_LE(total, list->GetClientSize().x);
        const std::string shown = list->GetItemText(0, 1).utf8_string();
        EXPECT_NE(shown.find("..."), std::string::npos) << shown;
        EXPECT_EQ(intro->GetRowFolder(0).utf8_string(), folder + "guestbook");
        EXPECT_EQ(0u, (folder + "guestbook").rfind(shown.substr(0, shown.find("...")), 0)) << shown;
    });
    PointerAway(h);
    h.Screenshot(Shot("shown-intro-list"));
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

}  // namespace
