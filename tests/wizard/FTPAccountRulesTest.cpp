// The FTP account page's rules as tables, without a display: the typed details, the port and
// folder forms, the diagnosis of a failed check, the step texts, the log line, the changed
// details and the check timer on a fake clock.
#include "wizard/FTPAccountRules.h"

#include "engine/Installer.h"
#include "platform/Utf8.h"
#include "records/TargetSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace wizard;
using std::chrono::milliseconds;

// The expected wordings are spelled out in full and compared as whole strings, line breaks
// included, so a change to a text in the rules has to be made here as well.
const char* const kUserText = "Please enter a username and password,\nthen try again.";
const char* const kHostText = "Please enter the address of an FTP server,\nthen try again.";
const char* const kAbsoluteText =
    "You have entered an absolute path for the install folder,\nbut an absolute path can not be used.\n\n"
    "Please enter the path of the install folder relative to\nthe ftp account's home folder, then click Next to "
    "continue.";
const char* const kPortText = "Please enter a port number from 1 to 65535,\nthen try again.";

// A form left empty or blank means the usual port 21, while a typed text has to be a whole number
// from 1 to 65535 once the blanks around it are gone. A refused text gives nullopt, not the
// default, so that a typing slip is not silently taken as 21.
TEST(FTPAccountRules, Ports)
{
    // The odd rows fix the way of reading: "021" is decimal 21 and not octal 17, a sign is refused
    // even before a valid number, and the twenty nines are too large for 64 bits, so they must be
    // refused and not wrap round into the range.
    const std::vector<std::pair<const char*, std::optional<int>>> cases = {
        {"", 21},
        {"   ", 21},
        {"2121", 2121},
        {" 2121 ", 2121},
        {"21abc", std::nullopt},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"65535", 65535},
        {"1", 1},
        {"021", 21},
        {"-21", std::nullopt},
        {"+21", std::nullopt},
        {"2 1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // The quotes in the message make an empty or blank text visible when a row fails.
    for (const auto& [typed, port] : cases)
        EXPECT_EQ(ParseFTPPort(typed), port) << '"' << typed << '"';
}

// One problem is reported at a time, in the order user, host, folder, port. Rows with several
// faults fix that order; the others each break a single field, or none.
TEST(FTPAccountRules, FieldsInOrder)
{
    // The four middle fields are the texts as typed; problem and text are what the check and its
    // message must give for them.
    struct Case {
        const char* what;
        const char* user;
        const char* host;
        const char* folder;
        const char* port;
        FTPFieldProblem problem;
        const char* text;
    };
    // In "no user and no host: user first" all four fields are wrong: both names are empty, "/abs"
    // is absolute and "0" is no port. Only NoUser may come out. An empty folder is no fault, since
    // it stands for the account's home folder.
    const std::vector<Case> cases = {
        {"all there", "anna", "ftp.example.test", "htdocs", "", FTPFieldProblem::None, ""},
        {"empty folder is the home folder", "anna", "ftp.example.test", "", "21", FTPFieldProblem::None, ""},
        {"no user", "", "ftp.example.test", "htdocs", "", FTPFieldProblem::NoUser, kUserText},
        {"blank user", "  ", "ftp.example.test", "htdocs", "", FTPFieldProblem::NoUser, kUserText},
        {"no user and no host: user first", "", "", "/abs", "0", FTPFieldProblem::NoUser, kUserText},
        {"no host", "anna", "", "htdocs", "", FTPFieldProblem::NoHost, kHostText},
        {"no host, bad folder: host first", "anna", " ", "/abs", "", FTPFieldProblem::NoHost, kHostText},
        {"folder from /", "anna", "h", "/htdocs", "", FTPFieldProblem::AbsoluteFolder, kAbsoluteText},
        {"folder from \\", "anna", "h", "\\htdocs", "", FTPFieldProblem::AbsoluteFolder, kAbsoluteText},
        {"drive letter", "anna", "h", "c:htdocs", "", FTPFieldProblem::AbsoluteFolder, kAbsoluteText},
        {"blank then /", "anna", "h", "  /htdocs", "", FTPFieldProblem::AbsoluteFolder, kAbsoluteText},
        {"bad folder before bad port", "anna", "h", "/x", "0", FTPFieldProblem::AbsoluteFolder, kAbsoluteText},
        {"port 2121", "anna", "h", "htdocs", "2121", FTPFieldProblem::None, ""},
        {"port 21abc", "anna", "h", "htdocs", "21abc", FTPFieldProblem::BadPort, kPortText},
        {"port 0", "anna", "h", "htdocs", "0", FTPFieldProblem::BadPort, kPortText},
        {"port 65536", "anna", "h", "htdocs", "65536", FTPFieldProblem::BadPort, kPortText},
    };
    for (const Case& c : cases) {
        // The result goes straight on into the text lookup, so each row tests both functions, and
        // None must give an empty text.
        const FTPFieldProblem problem = CheckFTPFields(c.user, c.host, c.folder, c.port);
        EXPECT_EQ(problem, c.problem) << c.what;
        EXPECT_EQ(FTPFieldProblemText(problem).utf8_string(), c.text) << c.what;
    }
}

// CheckBrowseFields is given no folder or port, so only the user and the host can hold Browse
// back. With both empty the user is asked for first, as in the full check.
TEST(FTPAccountRules, BrowseAsksForUserThenHost)
{
    struct Case {
        const char* user;
        const char* host;
        FTPFieldProblem problem;
    };
    const std::vector<Case> cases = {
        {"", "", FTPFieldProblem::NoUser},
        {"", "h", FTPFieldProblem::NoUser},
        {"anna", "", FTPFieldProblem::NoHost},
        {"anna", "h", FTPFieldProblem::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckBrowseFields(c.user, c.host), c.problem) << c.user << "@" << c.host;
}

// A folder has three forms here: the text typed in the field, the stored path relative to the home
// folder, and the path from the server's root that the browser hands over. The tables cover the
// ways between them and the test for absolute paths.
TEST(FTPAccountRules, Folders)
{
    // The stored form has no blanks at its ends, forward slashes only and one slash at its end,
    // whether or not one was typed. Empty stays empty: adding the slash there would give "/",
    // which counts as absolute.
    const std::vector<std::pair<const char*, const char*>> stored = {
        {"", ""},
        {"   ", ""},
        {"htdocs", "htdocs/"},
        {"htdocs/", "htdocs/"},
        {"htdocs\\shop", "htdocs/shop/"},
        {"htdocs\\shop\\", "htdocs/shop/"},
        {" public_html ", "public_html/"},
        {"a b/c", "a b/c/"},
    };
    for (const auto& [typed, folder] : stored)
        EXPECT_EQ(StoredFTPFolder(typed).utf8_string(), folder) << typed;

    // The browser's paths start at the server's root, and taking off the leading slash makes them
    // relative, so "/htdocs/shop" becomes "htdocs/shop" and the root itself becomes an empty
    // field.
    const std::vector<std::pair<const char*, const char*>> browsed = {
        {"/htdocs/shop", "htdocs/shop"},
        {"/", ""},
        {"", ""},
        {"htdocs", "htdocs"},
        {"//x", "/x"},  // only one goes
    };
    for (const auto& [chosen, field] : browsed)
        EXPECT_EQ(FolderFieldFromBrowser(chosen).utf8_string(), field) << chosen;

    // The folder the field was filled with comes back exactly while the field still shows it:
    // blanks at the ends of a name and bytes that are not UTF-8 stay; a typed text is typed.
    struct FieldCase {
        // Here field is the text in the field now, shown the text the browser's choice put there,
        // and exact the folder behind that text. The expected value is a std::string because it
        // can hold bytes that are not UTF-8.
        wxString field, shown, exact;
        std::string stored;
    };
    // A lone byte E9 at the end of a name is not valid UTF-8. FromBytes has to keep it so that
    // ToUtf8 can give the same byte back, while ShownName makes the readable form for the field.
    const wxString latin = FromBytes("caf\xe9");
    // In the third row the field still equals shown, so the exact name is stored and the byte E9
    // survives. In the fourth, "/x" was added, so the text counts as typed and its accented letter
    // is stored as the two bytes C3 A9. " typed " differs from shown too and loses its blanks,
    // while the untouched " trailing " keeps them.
    const std::vector<FieldCase> fields = {
        {" trailing ", " trailing ", " trailing ", " trailing /"},
        {"a/ b ", "a/ b ", "a/ b ", "a/ b /"},
        {ShownName(latin), ShownName(latin), latin, "caf\xe9/"},
        {ShownName(latin) + "/x", ShownName(latin), latin, "caf\xc3\xa9/x/"},
        {" typed ", " trailing ", " trailing ", "typed/"},
        {"htdocs\\shop", "", "", "htdocs/shop/"},
        {"", "", "", ""},
        {"shop/", "shop/", "shop/", "shop/"},
    };
    // ToUtf8 is used for the comparison because the stored bytes themselves matter here, including
    // those that are not UTF-8.
    for (const FieldCase& c : fields)
        EXPECT_EQ(ToUtf8(StoredFTPFolder(c.field, c.shown, c.exact)), c.stored) << c.field;

    // A path is absolute if it begins with either slash or has a colon as its second character. So
    // "x:y" is taken for a drive, but "ab:c", with the colon third, is an ordinary folder name.
    const std::vector<std::pair<const char*, bool>> absolute = {
        {"", false}, {"htdocs", false}, {"/", true}, {"\\x", true}, {"c:", true}, {"c:\\x", true}, {"x:y", true},
        {"ab:c", false},
    };
    for (const auto& [folder, isAbsolute] : absolute)
        EXPECT_EQ(IsAbsoluteFTPFolder(folder), isAbsolute) << folder;
}

// After "CAPS:" comes either a marker word, which is left unchanged, or the server's reply, which
// is explained by the first ability that is missing. A message without that prefix gives way to
// the transfer's own text, if there is one.
TEST(FTPAccountRules, FailureDiagnosis)
{
    struct Case {
        const char* what;
        const char* message;
        int transferCode;
        ServerCaps caps;
        const char* transferText;
        const char* shown;
    };
    // The flags are in the order in which the abilities are tried: create, upload, delete, remove.
    // Each row sets them true up to the step that failed.
    auto caps = [](bool created, bool uploaded, bool deleted, bool removed) {
        ServerCaps c;
        c.folderCreated = created;
        c.fileUploaded = uploaded;
        c.fileDeleted = deleted;
        c.folderRemoved = removed;
        return c;
    };
    // The prefix "CAPS:" is dropped and the rest is quoted at the end, so "CAPS:550 No" ends the
    // text with "550 No".
    const std::string reply = "\n\nLast response from FTP server:\n550 No";
    const std::string perms = "Please check permissions on the target FTP server.";
    const std::string folderText =
        "Unable to create a folder on the FTP server.\nPlease check the FTP user has write permissions in the "
        "target folder." + reply;
    // This is the one diagnosis that does not quote the server's last reply.
    const std::string firewall =
        "The connection failed while trying to transfer a file,\nalthough creation of a temporary folder was "
        "possible.\n\nPlease check connection settings.\n\nIt is possible a firewall is preventing the FTP "
        "connection.";
    const std::string upload =
        "This program was unable to upload a file to the FTP server,\nalthough creation of a temporary folder was "
        "possible.\n" + perms + reply;
    const std::string deleteText =
        "Unable to delete a temporary file on the FTP server,\nalthough creation of a temporary folder\nand "
        "uploading of a test file was possible.\n" + perms + reply;
    const std::string removeText = "Unable to delete a temporary folder on the FTP server.\n" + perms + reply;
    // The two upload rows have the same message and flags; code 7 gives the firewall text and code
    // 25 the permissions text. "refused" in the first two rows must not show up, because a
    // diagnosis takes precedence over the transfer's text. The rows point into the strings above,
    // which therefore have to outlive the table.
    const std::vector<Case> cases = {
        {"no folder", "CAPS:550 No", 21, caps(false, false, false, false), "refused", folderText.c_str()},
        {"upload, code 7", "CAPS:550 No", 7, caps(true, false, false, false), "refused", firewall.c_str()},
        {"upload, other code", "CAPS:550 No", 25, caps(true, false, false, false), "", upload.c_str()},
        {"delete", "CAPS:550 No", 21, caps(true, true, false, false), "", deleteText.c_str()},
        {"remove folder", "CAPS:550 No", 21, caps(true, true, true, false), "", removeText.c_str()},
        {"all there: unchanged", "CAPS:550 No", 21, caps(true, true, true, true), "x", "CAPS:550 No"},
        {"clash unchanged", "CAPS:CLASH", 0, caps(false, false, false, false), "x", "CAPS:CLASH"},
        // The user stopped at the question about links: no diagnosis of the account.
        {"links stop unchanged", "CAPS:LINKS", 0, caps(false, false, false, false), "x", "CAPS:LINKS"},
        {"transfer text replaces", "login failed", 10, caps(false, false, false, false), "Wrong password",
         "Wrong password"},
        {"no transfer text: message", "login failed", 0, caps(false, false, false, false), "", "login failed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckFailureText(c.message, c.transferCode, c.caps, c.transferText).utf8_string(), c.shown)
            << c.what;
    EXPECT_TRUE(IsClashMessage("CAPS:CLASH"));
    // An ordinary server reply with the same prefix must not be taken for a clash, or the user
    // would be asked about overwriting when the check had really failed.
    EXPECT_FALSE(IsClashMessage("CAPS:550"));
    EXPECT_TRUE(IsLinksStopMessage("CAPS:LINKS"));
    EXPECT_FALSE(IsLinksStopMessage("CAPS:CLASH"));
}

TEST(FTPAccountRules, ClashQuestion)
{
    // An empty name means there is no folder of its own to name, so the question is about the
    // upload folder and its files instead.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"shop", "The folder 'shop' already exists on the server.\nOverwrite the previous installation?"},
        {"", "The upload folder is not empty.\nFiles in the upload folder may be overwritten during "
             "installation.\nContinue?"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(ClashQuestionText(name).utf8_string(), text) << name;
}

TEST(FTPAccountRules, StepStatus)
{
    // The texts belong to these step numbers, so renumbering a step means changing its row. A
    // number without a text, such as 0, gives an empty status.
    const std::vector<std::pair<int, const char*>> cases = {
        {80, "Please wait: Checking network settings"},
        {81, "Please wait: Creating work folder"},
        {82, "Please wait: Uploading utility file 1/2"},
        {83, "Please wait: Uploading utility file 2/2"},
        {84, "Please wait: Looking for the web address of the install folder"},
        {85, "Please wait: Checking ability to create folders"},
        {86, "Please wait: Checking ability to upload files"},
        {87, "Please wait: Checking ability to delete files"},
        {88, "Please wait: Checking ability to remove folders"},
        {89, "Please wait: Checking ability to overwrite files"},
        {96, "Please wait: Checking for previous installation"},
        {0, ""},
    };
    for (const auto& [step, text] : cases)
        EXPECT_EQ(CheckStepStatus(step).utf8_string(), text) << step;
}

// Host, user, password and folder are neighbouring arguments of the same type, so two of them
// swapped would still compile; keep to this order.
TargetSettings Target(const char* host, const char* user, const char* password, const char* folder, int port,
                      const char* packageFolder)
{
    TargetSnapshot s;
    s.remote = true;
    s.ftpHost = host;
    s.ftpUser = user;
    s.ftpPassword = password;
    s.ftpFolder = folder;
    s.ftpPort = port;
    s.packageFolder = packageFolder;
    return TargetSettings(s);
}

TEST(FTPAccountRules, LogLineLeavesTheLoginOut)
{
    // The password has a blank in it and is searched for by its first part below, so a login cut
    // off at the blank would be noticed as well.
    const wxString line = NewFTPDetailsLogLine(Target("ftp.example.test", "anna", "s3cret pw", "htdocs/", 2121, "shop"));
    EXPECT_EQ(line.utf8_string(), "New FTP details: ftp://ftp.example.test:2121/htdocs/\n");
    EXPECT_FALSE(line.Contains("s3cret"));
    EXPECT_FALSE(line.Contains("anna"));
}

TEST(FTPAccountRules, ChangedDetails)
{
    // The recorded password has blanks at both ends so that the "password only" row differs from
    // it in nothing but those blanks.
    const FTPDetails base = DetailsOf(Target("h", "anna", " pw ", "htdocs/", 21, "shop"));
    struct Case {
        const char* what;
        FTPDetails current;
        bool changed;
    };
    // Each change is made to a fresh copy of base, so a row differs from the record in one field
    // only.
    auto with = [&](auto change) {
        FTPDetails d = base;
        change(d);
        return d;
    };
    const std::vector<Case> cases = {
        {"same", base, false},
        {"port", with([](FTPDetails& d) { d.port = 2121; }), true},
        {"package folder", with([](FTPDetails& d) { d.packageFolder = "shop2"; }), true},
        {"password only", with([](FTPDetails& d) { d.password = "pw"; }), true},  // blanks count
        {"host", with([](FTPDetails& d) { d.host = "h2"; }), true},
        {"user", with([](FTPDetails& d) { d.user = "bob"; }), true},
        {"folder", with([](FTPDetails& d) { d.folder = "www/"; }), true},
        {"from an empty record", base, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The last row is compared with an empty record and the others with base. The row is found
        // by its position, the eighth of eight, so new rows must go in before it.
        const FTPDetails recorded = i + 1 == cases.size() ? DetailsOf(TargetSettings()) : base;
        const ChangedDetailsDecision d = DecideChangedDetails(recorded, c.current);
        EXPECT_EQ(d.changed, c.changed) << c.what;
        if (c.changed) {
            // Whichever field changed, the same flags are cleared, since results gained with the
            // old details say nothing about the new ones. The vectors are compared in order, so
            // the order of the flags counts too.
            EXPECT_EQ(d.stepFlagsToClear, (std::vector<int>{0, 1, 2, 3, 4})) << c.what;
            EXPECT_EQ(d.checkFlagsToClear,
                      (std::vector<int>{CInstaller::kCheckOverwriteAllowed, CInstaller::kCheckFTPPassed,
                                        CInstaller::kCheckWebServerTested}))
                << c.what;
        } else {
            EXPECT_TRUE(d.stepFlagsToClear.empty()) << c.what;
            EXPECT_TRUE(d.checkFlagsToClear.empty()) << c.what;
        }
    }
    // A recorded install: the password typed to complete it changes nothing; anything else does.
    EXPECT_FALSE(DecideChangedDetails(DetailsOf(Target("h", "anna", "", "htdocs/", 21, "shop")), base, true).changed);
    // The last argument excuses the password typed later, not another folder: "www/" against the
    // recorded "htdocs/" is still a change.
    EXPECT_TRUE(DecideChangedDetails(base, with([](FTPDetails& d) { d.folder = "www/"; }), true).changed);
}

// The timer on a fake clock: each case is a script of events and what each must answer.
TEST(FTPAccountRules, CheckTimer)
{
    using State = CheckTimer::State;
    using Expiry = CheckTimer::Expiry;
    // One timer runs through all the scripts below, so each begins in the state the one before it
    // left, until Reset or Start is called.
    CheckTimer t;
    EXPECT_EQ(t.GetState(), State::Idle);
    EXPECT_EQ(t.Tick(milliseconds(99999), true), Expiry::None);  // no check: nothing

    // The FTP part passes only after two periods; the web-address search never ends.
    t.Start(milliseconds(1000));
    // A period is 5000 ms, so a start at 1000 is due at 6000.
    EXPECT_EQ(t.DueAt(), milliseconds(6000));
    EXPECT_EQ(t.Tick(milliseconds(5999), true), Expiry::None);  // not due yet
    // The second argument says whether the FTP part has passed. While it has not, an expired
    // period only starts another one, counted from this tick: 6000 + 5000 = 11000.
    EXPECT_EQ(t.Tick(milliseconds(6000), false), Expiry::Restart);
    EXPECT_EQ(t.DueAt(), milliseconds(11000));
    EXPECT_EQ(t.Tick(milliseconds(11000), false), Expiry::Restart);
    // The third period runs out with the FTP part passed, so there is nothing left worth waiting
    // for and the check is cancelled.
    EXPECT_EQ(t.Tick(milliseconds(16000), true), Expiry::CancelCheck);
    EXPECT_EQ(t.GetState(), State::Cancelling);
    EXPECT_TRUE(t.IsTimedOut());
    EXPECT_EQ(t.Tick(milliseconds(21000), true), Expiry::None);  // cancelled once only
    // A result that comes now belongs to the cancelled check: dropped.
    EXPECT_FALSE(t.CheckReported());
    // The dropped result must not move the state on either, because the cancelled check has still
    // to leave the task list.
    EXPECT_EQ(t.GetState(), State::Cancelling);
    // Next is pressed once the cancelled check has left the task list, and only once.
    EXPECT_TRUE(t.CheckLeft());
    EXPECT_EQ(t.GetState(), State::TimedOut);
    EXPECT_FALSE(t.CheckLeft());
    EXPECT_FALSE(t.CheckReported());  // still too late

    // The check ends before the time-out: the timer's next tick stops it and nothing more.
    t.Reset();
    EXPECT_EQ(t.GetState(), State::Idle);
    t.Start(milliseconds(0));
    EXPECT_TRUE(t.CheckReported());
    EXPECT_EQ(t.GetState(), State::Ended);
    // A check that ended by itself leaves the list as well, but that must not press Next as a
    // time-out does.
    EXPECT_FALSE(t.CheckLeft());
    EXPECT_EQ(t.Tick(milliseconds(5000), true), Expiry::Stop);
    EXPECT_FALSE(t.IsTimedOut());

    // The clash question's Yes starts the check and a full period again.
    t.Start(milliseconds(0));
    EXPECT_TRUE(t.CheckReported());  // "CAPS:CLASH"
    // Started again without a Reset, the timer is due at 4000 + 5000 = 9000. The tick at 5000,
    // when the first start was due, must therefore do nothing.
    t.Start(milliseconds(4000));
    EXPECT_EQ(t.GetState(), State::Waiting);
    EXPECT_EQ(t.Tick(milliseconds(5000), true), Expiry::None);
    EXPECT_EQ(t.Tick(milliseconds(9000), true), Expiry::CancelCheck);

    // A reset after the time-out takes the next check's results again.
    t.Reset();
    t.Start(milliseconds(0));
    // The timer was still Cancelling before this Reset, as CheckLeft was not called after the
    // cancel at 9000. Reset has to work from there too, or this result would be dropped as late.
    EXPECT_TRUE(t.CheckReported());
}

}  // namespace
