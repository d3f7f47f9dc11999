// The licence, notes and local folder pages walked in the real wizard through the harness:
// the licence's Next follows the choice, both forms of the notes, a local folder typed,
// created and checked, a failed check and a folder that cannot be made, and the
// package-folder dialog.
#include "tests/wizard/WizardHarness.h"

#include "dialogs/Package_Folder_Dialog.h"
#include "engine/Installer.h"
#include "platform/FormSeam.h"
#include "platform/Paths.h"
#include "records/ParameterRegistry.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "panels/Wizard_Panel_Intro_File.h"
#include "panels/Wizard_Panel_License.h"
#include "panels/Wizard_Panel_Local_Remote.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_IntroFile.h"
#include "wizard/WizardPage_License.h"
#include "wizard/WizardPage_Local_Remote.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using wizard::PageId;
using wiztest::Choose;
using wiztest::Click;
using wiztest::Replaced;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

// The binary folder is a string literal from the build, joined to the rest at compile time.
const char* const kShots = TW_BINARY_DIR "/wizard-shots";
// The closing lines shared by the boxes for a failed check and for a folder that could not be
// made.
const char* const kRetry = "\n\nPlease check settings then click Next to try again.";

WizardPage_License* Licence(WizardHarness& h)
{
    // The cast is unchecked, so the page id and the class named here must belong together. The
    // same holds for the other page lookups below.
    return static_cast<WizardPage_License*>(h.Wizard().PageFor(PageId::License));
}

WizardPage_Install_Loc* Location(WizardHarness& h)
{
    return static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
}

void TypeFolder(WizardHarness& h, const std::string& folder)
{
    // The folder is captured by value because the step may run after this function has returned.
    // SetValue sends a text event, as typing does, so the page gets to update Next.
    h.Do("type " + folder, [&h, folder] { Location(h)->GetPanel()->folderField->SetValue(wxString::FromUTF8(folder)); });
}

// Presses Next as a click would and checks, before anything else runs, that a check started
// with Back and Next disabled and Cancel, the way out, kept.
void NextStartsTheCheck(WizardHarness& h)
{
    h.Do("Next starts the check", [&h] {
        MyWizard& w = h.Wizard();
        // A fatal assertion inside a step leaves only that step's function; the later steps still
        // follow.
        ASSERT_TRUE(w.GetNextButton()->IsEnabled());
        Click(w.GetNextButton());
        // The click returns with the check under way and the page unchanged. Moving on comes
        // later, so callers wait for the next page or for the check to stop before they look at
        // results.
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        EXPECT_TRUE(Location(h)->IsCheckRunning());
        EXPECT_FALSE(w.GetNextButton()->IsEnabled());
        EXPECT_FALSE(w.GetBackButton()->IsEnabled());
        EXPECT_TRUE(w.GetCancelButton()->IsEnabled());
    });
}

std::string RunLogText(WizardHarness& h)
{
    std::string all;
    // The driver folder's path ends in a slash, so adding ".." leads to its parent, where the logs
    // are looked for.
    for (const auto& entry : std::filesystem::directory_iterator(h.DriverFolder() + "..")) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (entry.path().filename().string().rfind("VelmoraInstallerLog_", 0) != 0)
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The logs are joined in directory order, which is not defined, so look only for text that
        // lies within one log.
        all += text.str();
    }
    return all;
}

TEST(LocalPagesWalk, LicenceNextFollowsTheChoiceAndTheChoiceSurvivesBack)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WaitForPage(PageId::Intro);
    h.Next();
    h.WaitForPage(PageId::License);
    // Focus starts on decline, so accepting takes a deliberate choice.
    h.ExpectFocus("the decline option", [&h] { return Licence(h)->GetPanel()->declineOption; });
    h.Do("declined at first", [&h] {
        Wizard_Panel_License* panel = Licence(h)->GetPanel();
        EXPECT_TRUE(panel->declineOption->GetValue());
        EXPECT_FALSE(panel->acceptOption->GetValue());
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_FALSE(panel->licenceText->IsEditable());
        EXPECT_NE(panel->licenceText->GetValue().find("Sample Guestbook licence"), wxString::npos);
        // Next is read straight after each choice, in the same step: the button has to follow at
        // once, not on the next page change. The last choice is accept, since the walk could not
        // go forward otherwise.
        Choose(panel->acceptOption);
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        Choose(panel->declineOption);
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        Choose(panel->acceptOption);
    });
    h.Next();
    h.WaitForPage(PageId::IntroFile);
    h.Back();
    h.WaitForPage(PageId::License);
    h.Do("still accepted", [&h] {
        EXPECT_TRUE(Licence(h)->IsAccepted());
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        // Declining just before Back tests the other direction. Back works while Next is disabled,
        // and the page must come back declined instead of restoring the earlier acceptance.
        Choose(Licence(h)->GetPanel()->declineOption);
    });
    h.Back();
    h.WaitForPage(PageId::Intro);
    h.Next();
    h.WaitForPage(PageId::License);
    h.Do("declined again, Next disabled", [&h] {
        EXPECT_FALSE(Licence(h)->IsAccepted());
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
    });
    h.EndWithCancel();
    // Run plays the steps listed above and returns false because the wizard ended by Cancel.
    EXPECT_FALSE(h.Run());
}

TEST(LocalPagesWalk, InlineNotes)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WalkToNotesPage();
    // There is nothing to fill in on this page, so the focus goes to Next.
    h.ExpectFocus("Next", [&h] { return h.Wizard().GetNextButton(); });
    h.Do("the notes in the page", [&h] {
        auto* page = static_cast<WizardPage_IntroFile*>(h.Wizard().PageFor(PageId::IntroFile));
        Wizard_Panel_Intro_File* panel = page->GetPanel();
        // The text control exists only in the inline form of the page, so it is tested before it
        // is used. The View button exists in both forms and is merely hidden here.
        ASSERT_NE(panel->notesText, nullptr);
        EXPECT_EQ(panel->notesText->GetValue(),
                  "This wizard installs the Sample Guestbook on your web server or in a local folder.\n");
        EXPECT_FALSE(panel->notesText->IsEditable());
        EXPECT_FALSE(panel->viewButton->IsShown());
        EXPECT_EQ(panel->message->GetLabel(),
                  "Please review the following installation instructions,\nthen click Next to continue.");
    });
    h.Screenshot(std::string(kShots) + "/notes-inline.png");
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(LocalPagesWalk, NotesAsADocumentOpenedByEachView)
{
    // The extra manifest line is put in behind an existing one; it alone switches the page from
    // inline text to a document.
    WizardHarness h(Replaced(wiztest::SampleManifest(), "local-install yes", "local-install yes\ninstallation-notes yes"));
    h.WalkToNotesPage();
    auto view = [&h] {
        auto* page = static_cast<WizardPage_IntroFile*>(h.Wizard().PageFor(PageId::IntroFile));
        Click(page->GetPanel()->viewButton);
    };
    h.Do("the message and View", [&] {
        auto* page = static_cast<WizardPage_IntroFile*>(h.Wizard().PageFor(PageId::IntroFile));
        Wizard_Panel_Intro_File* panel = page->GetPanel();
        // In this form the text control is not created at all, rather than hidden, so page code
        // must expect a null pointer. The search by window id confirms that no such control is in
        // the panel.
        EXPECT_EQ(panel->notesText, nullptr);
        EXPECT_EQ(panel->FindWindow(10018), nullptr);
        EXPECT_TRUE(panel->viewButton->IsShown());
        EXPECT_EQ(panel->message->GetLabel(),
                  "\n\nInstallation notes have been provided with this package.\n\nClicking the button below will "
                  "allow the notes to be viewed\nand kept open as the installation proceeds.\n");
        EXPECT_TRUE(h.Opened().empty());
        // Two clicks must give two openings of the same file. A user who closed the document can
        // so bring it back, and the button does not wear out after its first use.
        view();
        view();
        const std::string notes = h.DriverFolder() + "intro.txt";
        EXPECT_EQ(h.Opened(), (std::vector<std::string>{notes, notes}));
        // The file is read back to show that the notes were really written to the path handed to
        // the viewer.
        std::ifstream in(notes);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "This wizard installs the Sample Guestbook on your web server or in a local folder.");
    });
    h.Screenshot(std::string(kShots) + "/notes-document.png");
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(LocalPagesWalk, MissingFolderCreatedOnRequestCheckedAndLeftByItself)
{
    WizardHarness h(wiztest::SampleManifest());
    // The ".." in this path stays as it is: the box texts and the engine's folder are compared
    // with it unresolved.
    const std::string root = h.DriverFolder() + "../sites";
    h.WalkToLocalFolderPage();
    h.ExpectFocus("the folder field", [&h] { return Location(h)->GetPanel()->folderField; });
    h.Do("the page as it arrives", [&h] {
        Wizard_Panel_Install_Loc* panel = Location(h)->GetPanel();
        EXPECT_TRUE(panel->folderField->GetValue().empty());
        EXPECT_TRUE(panel->folderField->IsEditable());
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_EQ(panel->introText->GetLabel(), "This installer will create an install folder called 'guestbook'");
        EXPECT_EQ(panel->folderLabel->GetLabel(), "Create install folder in:");
        EXPECT_TRUE(panel->changeButton->IsShown());
        // A box is answered while Next is being handled, so its expectation must be set in a step
        // before the press.
        h.Presenter().Expect("Please enter an absolute path.", dialogs::Answer::Ok);
    });
    // Only blanks: Next is enabled, and refused with the box.
    TypeFolder(h, "   ");
    h.Next();
    h.Do("relative", [&h] { h.Presenter().Expect("Please enter an absolute path.", dialogs::Answer::Ok); });
    TypeFolder(h, "sites/shop");
    h.Next();
    h.Do("answer No first", [&h, root] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        // The question shows the folder as kept, with turned slashes and a closing one, not the
        // text typed in the step below.
        h.Presenter().Expect(root + "/shop/a/b/ does not exist.\nWould you like to create this folder?",
                             dialogs::Answer::No);
    });
    // A backslash, a double slash and no closing slash in one path: it is kept as root +
    // "/shop/a/b/".
    TypeFolder(h, root + "\\shop//a/b");
    h.Screenshot(std::string(kShots) + "/local-5-folder.png");
    h.Next();
    h.Do("nothing made on No", [&h, root] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        EXPECT_FALSE(std::filesystem::exists(root));
        // The engine already holds the folder although the user said No. Storing it comes before
        // the question and does not depend on the answer.
        EXPECT_EQ(h.Engine().GetLocalFolder(), wxString::FromUTF8(root + "/shop/a/b/"));
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        // Part of the box text is enough for a match; the path in front of it was compared in full
        // the first time.
        h.Presenter().Expect("does not exist.\nWould you like to create this folder?", dialogs::Answer::Yes);
    });
    NextStartsTheCheck(h);
    h.WaitForPage(PageId::HTTP);
    h.Do("made, checked, moved on", [&h, root] {
        // The check makes the package folder inside the chosen one. The engine's local folder
        // stays the chosen one, without "guestbook", so the two must be joined wherever files are
        // placed.
        EXPECT_TRUE(std::filesystem::is_directory(root + "/shop/a/b/guestbook"));
        EXPECT_EQ(h.Engine().GetLocalFolder(), wxString::FromUTF8(root + "/shop/a/b/"));
        EXPECT_FALSE(h.Engine().IsRemoteInstall());
        // The check had disabled Back and Next; both must be usable again on the page it leads to.
        EXPECT_TRUE(h.Wizard().GetBackButton()->IsEnabled());
        EXPECT_TRUE(h.Wizard().GetCancelButton()->IsEnabled());
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
    });
    // Back never asks anything, and the page shows the folder as it was kept.
    h.Back();
    h.WaitForPage(PageId::InstallLoc);
    h.Do("back on the page", [&h, root] {
        EXPECT_EQ(Location(h)->GetPanel()->folderField->GetValue(), wxString::FromUTF8(root + "/shop/a/b/"));
        EXPECT_FALSE(Location(h)->IsCheckRunning());
    });
    TypeFolder(h, root + "/other");
    h.Back();
    h.WaitForPage(PageId::LocalRemote);
    h.Do("kept going back", [&h, root] {
        // Going back stores the typed folder in its kept form, but neither creates it nor asks
        // about it.
        EXPECT_EQ(h.Engine().GetLocalFolder(), wxString::FromUTF8(root + "/other/"));
        EXPECT_FALSE(std::filesystem::exists(root + "/other"));
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(LocalPagesWalk, FailedCheckShowsItsTextAndStaysWithTheButtonsEnabled)
{
    WizardHarness h(wiztest::SampleManifest());
    // A regular file named as the package folder: making the work folder fails, even for root.
    const std::string folder = h.DriverFolder() + "../taken";
    // The chosen folder exists beforehand, so no question about creating it comes before the
    // check.
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/guestbook") << "a file";
    h.WalkToLocalFolderPage();
    TypeFolder(h, folder);
    h.Do("expect the failure", [&h] {
        h.Presenter().Expect(std::string("The following error occured while trying to create the package folder:\n"
                                         "File exists") + kRetry,
                             dialogs::Answer::Ok);
    });
    NextStartsTheCheck(h);
    // Both conditions are needed: the box can be answered while the check is still winding up, and
    // the buttons are only worth testing once it has stopped.
    h.WaitUntil("the failure shown", [&h] { return h.Presenter().Pending() == 0 && !Location(h)->IsCheckRunning(); });
    h.Expect("everything enabled again", [&h] {
        MyWizard& w = h.Wizard();
        return w.GetNextButton()->IsEnabled() && w.GetBackButton()->IsEnabled() && w.GetCancelButton()->IsEnabled();
    });
    h.Do("still on the page", [&h, folder] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        // The field now shows the folder as kept, with its closing slash, even though the check
        // failed.
        EXPECT_EQ(Location(h)->GetPanel()->folderField->GetValue(), wxString::FromUTF8(folder + "/"));
        // A new Next runs a new check.
        h.Presenter().Expect("create the package folder", dialogs::Answer::Ok);
    });
    // A failed check must not count as passed. If it did, this press would move on to the next
    // page instead of checking again.
    NextStartsTheCheck(h);
    h.WaitUntil("the second failure", [&h] { return h.Presenter().Pending() == 0 && !Location(h)->IsCheckRunning(); });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

// An earlier install whose includes/lib folder (one the package has) is a link to a folder
// elsewhere: after the overwrite question, the check names the link. No keeps the user on the
// page with nothing changed and no box of the page's own; Yes moves on, with the answer in the
// engine.
TEST(LocalPagesWalk, ALinkWhereThePackageHasAFolderIsAskedAboutAtTheCheck)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string folder = h.DriverFolder() + "../linked";
    const std::string outside = h.DriverFolder() + "../elsewhere";
    // Only the parent of lib is made here, because lib itself has to be free for the link created
    // below.
    std::filesystem::create_directories(folder + "/guestbook/includes");
    std::filesystem::create_directories(outside);
    // A file behind the link, used at the end to show that the linked folder kept its content.
    std::ofstream(outside + "/mine.php") << "<?php // the user's\n";
    std::ofstream(folder + "/guestbook/index.php") << "<?php // earlier\n";
    std::filesystem::create_directory_symlink(outside, folder + "/guestbook/includes/lib");
    h.WalkToLocalFolderPage();
    TypeFolder(h, folder);
    h.Do("expect the questions", [&h, outside] {
        // The two questions are set up in the order they come. Yes to the first is needed to reach
        // the second, which names both the link and its target.
        h.Presenter().Expect("already exists", dialogs::Answer::Yes);
        h.Presenter().Expect("guestbook/includes/lib, a link to '" + outside + "'", dialogs::Answer::No);
    });
    NextStartsTheCheck(h);
    h.WaitUntil("stopped at the links", [&h] { return h.Presenter().Pending() == 0 && !Location(h)->IsCheckRunning(); });
    h.Do("still on the page, nothing changed", [&h, folder, outside] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_FALSE(h.Engine().GetKeepLinksAside());
        // A link replaced by a real folder, or pointed elsewhere, would still exist under this
        // name, so both its kind and its target are compared.
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/guestbook/includes/lib"));
        EXPECT_EQ(std::filesystem::read_symlink(folder + "/guestbook/includes/lib").string(), outside);
        // The count is not recursive and sees just index.php and includes. A work folder left
        // behind by the stopped check would make it three.
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder + "/guestbook")) {
            (void)e;
            ++entries;
        }
        EXPECT_EQ(entries, 2u);
        // Only the link question is set up for the second check; no further answer is supplied for
        // the overwrite.
        h.Presenter().Expect("guestbook/includes/lib", dialogs::Answer::Yes);
    });
    NextStartsTheCheck(h);
    h.WaitForPage(PageId::HTTP);
    h.Do("moved on with the links kept aside", [&h, outside] {
        // Yes is kept in the engine as a flag for the steps that follow, and the user's file
        // behind the link is still there.
        EXPECT_TRUE(h.Engine().GetKeepLinksAside());
        EXPECT_TRUE(std::filesystem::exists(outside + "/mine.php"));
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(LocalPagesWalk, AFileInThePathIsReportedAndLogged)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string base = h.DriverFolder() + "../blocked";
    std::filesystem::create_directories(base);
    std::ofstream(base + "/file") << "a file";
    // The path must exist to be made canonical, so this comes after the folder is created. With
    // the ".." of the harness path resolved, the one typed below is the only one in the texts
    // compared.
    const std::string canonical = std::filesystem::canonical(base).string();
    h.WalkToLocalFolderPage();
    // The file is a level on the way, not the last one. The full path therefore counts as missing,
    // and the question about creating it comes before the failure.
    TypeFolder(h, canonical + "/made/../file/deeper");
    h.Do("expect the question and the failure", [&h, canonical] {
        h.Presenter().Expect("does not exist.", dialogs::Answer::Yes);
        // The box names the level that failed, ending at "file", and not the whole folder that was
        // typed.
        h.Presenter().Expect("Unable to create folder:\n" + canonical + "/made/../file\nNot a directory" + kRetry,
                             dialogs::Answer::Ok);
    });
    // A plain Next is used because no check starts: making the levels fails first.
    h.Next();
    h.Do("the levels before it stay, the failure is logged", [&h, canonical] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        EXPECT_FALSE(Location(h)->IsCheckRunning());
        // Levels made before the failure are not taken back.
        EXPECT_TRUE(std::filesystem::is_directory(canonical + "/made"));
        // The log has a heading of its own and then the text of the box, without the closing
        // request to try again.
        EXPECT_NE(RunLogText(h).find("MKDIR failed:\nUnable to create folder:\n" + canonical +
                                     "/made/../file\nNot a directory\n"),
                  std::string::npos);
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(LocalPagesWalk, AFileWhereTheFolderShouldBeIsSaidAtOnce)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string base = h.DriverFolder() + "../filed";
    std::filesystem::create_directories(base);
    std::ofstream(base + "/notes.txt") << "a file";
    const std::string canonical = std::filesystem::canonical(base).string();
    h.WalkToLocalFolderPage();
    // Here the file is the last level itself. That is the case told apart from a missing folder,
    // unlike a file further up the path, which still leads to the question about creating it.
    TypeFolder(h, canonical + "/notes.txt");
    // No offer to create it: the one box says what is there.
    h.Do("expect the box", [&h, canonical] {
        // The message shows the path without the closing slash of the kept form, which would look
        // odd after a file name.
        h.Presenter().Expect(canonical + "/notes.txt is a file, not a folder.\nPlease enter the path of a folder.",
                             dialogs::Answer::Ok);
    });
    h.Next();
    h.Do("still on the page, the file untouched", [&h, canonical] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        // The count rules out a second box, such as an offer to create the folder, before or after
        // this one.
        EXPECT_EQ(h.Presenter().Seen().size(), 1u);
        EXPECT_FALSE(Location(h)->IsCheckRunning());
        EXPECT_TRUE(std::filesystem::is_regular_file(canonical + "/notes.txt"));
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

// The package-folder dialog that Change opens, found among the windows once it is up.
Package_Folder_Dialog* OpenDialog() { return wiztest::OpenModal<Package_Folder_Dialog>(); }

// The button is found by its window id, which has to match the one the dialog gives it.
void PressOk(Package_Folder_Dialog* dialog) { Click(dialog->FindWindow(10087)); }

TEST(LocalPagesWalk, PackageFolderDialogRefusesDotDotAndAcceptsShop2)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WalkToLocalFolderPage();
    h.Do("press Change", [&h] {
        // After this step has returned: the dialog's modal loop runs the next steps.
        h.Wizard().CallAfter([&h] { Click(Location(h)->GetPanel()->changeButton); });
    });
    h.WaitUntil("the dialog", [] { return OpenDialog() != nullptr; });
    h.Do("the kept name", [&h] {
        // The dialog is looked up again in each step that uses it, because a pointer kept from an
        // earlier step would be dead once the dialog has closed.
        Package_Folder_Dialog* dialog = OpenDialog();
        EXPECT_EQ(dialog->GetTitle(), "Package Folder");
        EXPECT_EQ(dialog->GetNameField()->GetValue(), "guestbook");
        dialog->GetNameField()->SetValue("..");
        h.Presenter().Expect("Please enter a valid name for the package folder.\nThe name can be empty or a short "
                             "string like 'my_folder'.",
                             dialogs::Answer::Ok);
    });
    h.Screenshot(std::string(kShots) + "/package-folder-dialog.png");
    h.Do("OK with ..", [] { PressOk(OpenDialog()); });
    // Waiting for the box to be answered makes sure OK has been handled before the dialog is
    // looked at.
    h.WaitUntil("the refusal", [&h] { return h.Presenter().Pending() == 0; });
    h.Do("still open, nothing stored", [&h] {
        ASSERT_NE(OpenDialog(), nullptr);
        // The engine gets a name only after it has been found valid, so a refusal leaves the old
        // one in place.
        EXPECT_EQ(h.Engine().GetPackageFolder(), "guestbook");
        // Blanks at both ends and one closing slash are dropped by the name rule, so "shop2" is
        // what gets stored.
        OpenDialog()->GetNameField()->SetValue("  shop2/ ");
    });
    h.Do("OK with shop2", [] { PressOk(OpenDialog()); });
    // The engine and the page are read only once the dialog is gone, as the new name takes effect
    // on closing.
    h.WaitUntil("the dialog closed", [] { return OpenDialog() == nullptr; });
    h.Do("stored and shown", [&h] {
        EXPECT_EQ(h.Engine().GetPackageFolder(), "shop2");
        // The intro text has to be rebuilt after the dialog, since it contains the package
        // folder's name.
        EXPECT_EQ(Location(h)->GetPanel()->introText->GetLabel(),
                  "This installer will create an install folder called 'shop2'");
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(LocalPagesWalk, NoChangeButtonWhenThePackageFolderIsFixedOrAbsent)
{
    // The inner call fixes the name and the outer one takes the package folder line out, with its
    // line break so that no blank line stays. Without a name the page changes to its save-into
    // texts.
    WizardHarness h(Replaced(Replaced(wiztest::SampleManifest(), "package-folder-changeable yes",
                                      "package-folder-changeable no"),
                             "package-folder guestbook\n", ""));
    h.WalkToLocalFolderPage();
    h.Do("save-into texts, no Change", [&h] {
        Wizard_Panel_Install_Loc* panel = Location(h)->GetPanel();
        EXPECT_FALSE(panel->changeButton->IsShown());
        EXPECT_EQ(panel->folderLabel->GetLabel(), "Save files into folder:");
        EXPECT_EQ(panel->introText->GetLabel(),
                  "This installer will save files and folders into the location specified below.");
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

// Puts the install mode straight into the registry, so a page can be tried as for a recorded
// install without one on disk. The page does not follow by itself: ResetPage has to be called for
// the fields to change.
void SetMode(CInstaller& engine, int mode)
{
    CParameterRegistry* registry = engine.GetParameterRegistry();
    // Fatal assertions need a function that returns nothing. A failure leaves this helper only,
    // and the calling step goes on.
    ASSERT_NE(registry, nullptr);
    CParameter* parameter = registry->Find(1);
    ASSERT_NE(parameter, nullptr);
    parameter->SetInt(1, mode);
}

TEST(LocalPagesWalk, BrowseThroughTheSeamAndTheFieldLockedForARecordedInstallOnly)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string picked = h.DriverFolder() + "../picked";
    std::filesystem::create_directories(picked);
    std::vector<std::string> kinds;
    std::vector<std::string> starts;
    // In place of the folder picker: the answer an unattended run would give.
    dialogs::SetFormShower("folder-picker", [&kinds, &starts, picked](dialogs::Form& form) {
        kinds.push_back(form.kind);
        // The start folder is read before the next line overwrites the same field with the answer.
        starts.push_back(form.Value("path").utf8_string());
        form.Field("path").value = wxString::FromUTF8(picked);
        return dialogs::Answer::Ok;
    });
    h.WalkToLocalFolderPage();
    h.Do("Browse", [&h] {
        // An empty field keeps Next disabled, so the folder put in by Browse is what enables it.
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        Click(Location(h)->GetPanel()->browseButton);
    });
    h.Do("the chosen folder", [&h, &kinds, &starts, picked] {
        EXPECT_EQ(kinds, (std::vector<std::string>{"folder-picker"}));
        // The picked folder appears just as it was returned, without a closing slash. It gets its
        // kept form when the page is left.
        EXPECT_EQ(Location(h)->GetPanel()->folderField->GetValue(), wxString::FromUTF8(picked));
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        // A recorded install keeps its folder; a fresh install makes it editable again.
        SetMode(h.Engine(), 1);
        Location(h)->ResetPage();
        // All three ways to change the target are locked together: typing, Browse and Change.
        // Leaving one open would let a recorded install be pointed at another folder.
        EXPECT_FALSE(Location(h)->GetPanel()->folderField->IsEditable());
        // Nor can another folder or package folder name be picked for it.
        EXPECT_FALSE(Location(h)->GetPanel()->browseButton->IsEnabled());
        EXPECT_FALSE(Location(h)->GetPanel()->changeButton->IsEnabled());
        SetMode(h.Engine(), 0);
        Location(h)->ResetPage();
        EXPECT_TRUE(Location(h)->GetPanel()->folderField->IsEditable());
        EXPECT_TRUE(Location(h)->GetPanel()->browseButton->IsEnabled());
        EXPECT_TRUE(Location(h)->GetPanel()->changeButton->IsEnabled());
        // The picker opens on the nearest level of the typed folder that exists.
        Location(h)->GetPanel()->folderField->SetValue(wxString::FromUTF8(picked + "/new/deeper"));
        Click(Location(h)->GetPanel()->browseButton);
        ASSERT_EQ(starts.size(), 2u);
        // The field was empty at the first Browse, and an empty folder gives the picker no start.
        EXPECT_EQ(starts[0], "");
        const std::string level = paths::NormaliseLocalFolder(picked);
        // The kept form ends in a slash and the picker's start does not, so the last character is
        // cut off before comparing.
        EXPECT_EQ(starts[1], level.substr(0, level.size() - 1));
        // Continuing an install without a known work folder gives it one, even when the
        // check then fails.
        SetMode(h.Engine(), 1);
        h.Engine().SetWorkDirName(wxString());
        // A relative path makes Next stop at the first rule, which shows that the work folder name
        // is given before the folder is judged.
        Location(h)->GetPanel()->folderField->SetValue("not/absolute");
        h.Presenter().Expect("Please enter an absolute path.", dialogs::Answer::Ok);
    });
    h.Next();
    h.Do("a work folder", [&h] {
        EXPECT_TRUE(h.Engine().GetWorkDirName().StartsWith("twk-work-dir-"));
        // Back to a fresh install, so the rest of the walk does not run as a continued one.
        SetMode(h.Engine(), 0);
    });
    // Back on the type page, choosing the remote install and going back stores it too.
    h.Back();
    h.WaitForPage(PageId::LocalRemote);
    h.Do("choose remote", [&h] {
        // The install is still local on arrival. Choosing the option alone is not what the last
        // step tests: the choice must be in the engine after leaving by Back.
        EXPECT_FALSE(h.Engine().IsRemoteInstall());
        auto* type = static_cast<WizardPage_Local_Remote*>(h.Wizard().PageFor(PageId::LocalRemote));
        Choose(type->GetPanel()->remoteOption);
    });
    h.Back();
    h.WaitForPage(PageId::IntroFile);
    h.Do("remote", [&h] { EXPECT_TRUE(h.Engine().IsRemoteInstall()); });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

}  // namespace
