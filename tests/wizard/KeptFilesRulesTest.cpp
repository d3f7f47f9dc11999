// The windows' decisions about files that were there before an install, as tables.
#include "wizard/DonePageRules.h"
#include "wizard/FTPAccountRules.h"
#include "wizard/InstallLocRules.h"
#include "wizard/ProgressPageRules.h"
#include "wizard/ReviewSummary.h"

#include <gtest/gtest.h>

namespace {

// A question needs Fresh mode and files already in the folder, both at once; an empty string
// stands for no question. The Continue and Configure rows hold files too, yet stay silent.
TEST(KeptFilesRules, TheLocalPageAsksTheAccountPagesQuestionOnlyBeforeAFreshInstallOverFiles)
{
    struct Case {
        InstallMode mode;
        const char* packageFolder;
        bool holdsFiles;
        wxString question;
    };
    // An empty package folder leaves nothing to name, so the question then speaks of the upload
    // folder instead.
    const wxString named = "The folder 'shop' already exists on the server.\nOverwrite the previous installation?";
    const wxString unnamed = "The upload folder is not empty.\nFiles in the upload folder may be overwritten during "
                             "installation.\nContinue?";
    const std::vector<Case> cases = {
        {InstallMode::Fresh, "shop", true, named},  {InstallMode::Fresh, "", true, unnamed}, {InstallMode::Fresh, "shop", false, ""},
        {InstallMode::Continue, "shop", true, ""},     {InstallMode::Configure, "shop", true, ""},  {InstallMode::Fresh, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.packageFolder) + " mode " + std::to_string(static_cast<int>(c.mode)));
        EXPECT_EQ(c.question, wizard::LocalClashQuestion(c.mode, c.packageFolder, c.holdsFiles));
        // Word for word the account page's question.
        if (!c.question.empty()) {
            // ClashQuestionText takes only the folder, neither mode nor whether files exist, so it
            // is compared only in rows where a question is due.
            EXPECT_EQ(wizard::ClashQuestionText(c.packageFolder), c.question);
        }
    }
}

// The limit counts files, not lines: each listed file takes two lines, and those beyond the limit
// shrink to one closing count. With three files and a limit of 2, a and b are listed and 3 - 2
// gives "and 1 more." An empty list gives no text at all, not even the heading.
TEST(KeptFilesRules, TheRollbackNamesEachFileThatCouldNotGoBackAndWhereItsCopyIs)
{
    using Files = std::vector<std::pair<wxString, wxString>>;
    const wxString head = "These files that were there before the installation could not be put back; their "
                          "earlier copies stay where they are:\n";
    struct Case {
        Files files;
        size_t limit;
        wxString text;
    };
    const std::vector<Case> cases = {
        {{}, 10, ""},
        {{{"/srv/shop/wp-config.php", "/srv/shop/twk-work-dir-7/kept/shop/wp-config.php"}},
         10,
         head + "/srv/shop/wp-config.php\n    kept as /srv/shop/twk-work-dir-7/kept/shop/wp-config.php\n"},
        {{{"a", "k/a"}, {"b", "k/b"}, {"c", "k/c"}}, 2, head + "a\n    kept as k/a\nb\n    kept as k/b\nand 1 more.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, wizard::KeptFilesLeftText(c.files, c.limit));
}

// One state is changed step by step, so each check rests on the fields set before it and the order
// of the steps matters.
TEST(KeptFilesRules, TheDonePageOfAFailedInstallSaysWhereTheReplacedFilesAreKept)
{
    wizard::DoneArrivalState s;
    s.failed = true;
    // Taken before any kept files are set, so the later comparisons show exactly what those fields
    // add.
    const wxString failed = wizard::DecideDoneArrival(s).message;
    s.keptCount = 3;
    s.keptFolder = "ftp://example.org:21/shop/twk-work-dir-5/kept";
    const wxString kept = "\nThe 3 files that were there before this installation are kept in:\n"
                          "ftp://example.org:21/shop/twk-work-dir-5/kept\n"
                          "They are your files: please leave them there. When you run this installer again into the "
                          "same place, it offers to put them back as they were; if it goes on instead, cancelling it "
                          "puts them back and finishing it removes them.\n";
    EXPECT_EQ(failed + kept, wizard::DecideDoneArrival(s).message);
    // The work folder that holds them, seen to hold nothing else, is never named as helper
    // files to delete by hand; one seen to hold helpers still is.
    s.leftWorkFolders = {"ftp://example.org:21/shop/twk-work-dir-5"};
    s.surveyed = true;
    WorkFolderContents keptOnly;
    keptOnly.name = s.leftWorkFolders[0];
    keptOnly.seen = true;
    keptOnly.keptFiles = true;
    s.leftContents = {keptOnly};
    EXPECT_EQ(failed + kept, wizard::DecideDoneArrival(s).message);
    // The second folder must be in the list before its name is read back by index 1 below.
    s.leftWorkFolders.push_back("ftp://example.org:21/shop/twk-work-dir-9");
    WorkFolderContents helpers;
    helpers.name = s.leftWorkFolders[1];
    helpers.seen = true;
    helpers.helpers = {"setup.php"};
    s.leftContents.push_back(helpers);
    const wxString message = wizard::DecideDoneArrival(s).message;
    // The folder ending in 9 has to follow the heading directly, which also shows that the one
    // ending in 5 is not listed ahead of it.
    EXPECT_NE(wxNOT_FOUND, message.Find("delete this folder by hand:\nftp://example.org:21/shop/twk-work-dir-9\n"));
    // The line break matters: the kept paragraph rightly contains this folder's name followed by
    // "/kept", and only a line ending in the bare name would be the unwanted entry.
    EXPECT_EQ(wxNOT_FOUND, message.Find("twk-work-dir-5\n"));
    s.leftWorkFolders.clear();
    s.leftContents.clear();
    // A finished install has let go of them: nothing is said.
    s.failed = false;
    // keptCount and keptFolder are still set here, so it is the cleared failed flag that silences
    // the paragraph.
    EXPECT_EQ(std::string::npos, wizard::DecideDoneArrival(s).message.find("kept"));
}

TEST(KeptFilesRules, TheTargetAnotherRunHoldsIsNamedWithoutPassword)
{
    wizard::ReviewChoices remote;
    remote.remote = true;
    remote.ftpHost = "ftp.example.org";
    remote.ftpPort = 2121;
    remote.ftpUser = "ann";
    remote.ftpPasswordLength = 6;
    remote.ftpFolder = "www/";
    remote.packageFolder = "shop";
    // The trailing slash of "www/" must not be doubled when "shop" is joined to it. The choices
    // carry just the password's length, and that does not show in the text either.
    EXPECT_EQ("ann@ftp.example.org:2121/www/shop", wizard::ReviewTargetText(remote));
    // The remote flag keeps its default here, and the expected plain path relies on that meaning a
    // local install.
    wizard::ReviewChoices local;
    local.localFolder = "/srv/site/";
    local.packageFolder = "shop";
    EXPECT_EQ("/srv/site/shop", wizard::ReviewTargetText(local));
}

}  // namespace
