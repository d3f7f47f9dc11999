// The configuration tool's decisions as tables, without a display: file states from the bytes
// against the listed digest, the Close and Launch questions and their answers, what a task's
// error report leads to, when an end records the product as configured, the addresses it
// opens, and what the editor hands back.
#include "dialogs/ConfiguratorRules.h"

#include "platform/Utf8.h"
#include "transfer/TaskListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <wx/defs.h>

namespace {

using configtool::FileState;

// MD5 of "" and of "abc" (RFC 1321's test suite).
const std::string kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";

TEST(ConfiguratorRules, Md5IsLowerCaseHex)
{
    EXPECT_EQ(configtool::Md5Hex(""), kEmptyMd5);
    EXPECT_EQ(configtool::Md5Hex("abc"), kAbcMd5);
    EXPECT_EQ(configtool::Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(ConfiguratorRules, FileStates)
{
    const std::string latin1 = "caf\xE9\r\n";  // not UTF-8: shown one character per byte
    struct Case {
        const char* what;
        wxString edit;
        std::string content;
        std::string digest;
        FileState expected;
    };
    const std::vector<Case> cases = {
        {"as shipped", "abc", "abc", kAbcMd5, FileState::Unconfigured},
        {"digest in upper case", "abc", "abc", "900150983CD24FB0D6963F7D28E17F72", FileState::Unconfigured},
        {"changed on the server", "abd", "abd", kAbcMd5, FileState::Configured},
        {"edited here", "abd", "abc", kAbcMd5, FileState::Unsaved},
        {"edited back to the stored text", "abc", "abc", kAbcMd5, FileState::Unconfigured},
        {"an empty file as shipped", "", "", kEmptyMd5, FileState::Unconfigured},
        {"no digest listed", "abc", "abc", "", FileState::Configured},
        {"CRLF kept", "a\r\nb\r\n", "a\r\nb\r\n", configtool::Md5Hex("a\r\nb\r\n"), FileState::Unconfigured},
        {"CRLF turned into LF is an edit", "a\nb\n", "a\r\nb\r\n", configtool::Md5Hex("a\r\nb\r\n"),
         FileState::Unsaved},
        {"Latin-1 shown as loaded", configtool::ShownText(latin1), latin1, configtool::Md5Hex(latin1),
         FileState::Unconfigured},
        {"Latin-1 changed", configtool::ShownText(latin1) + "x", latin1, configtool::Md5Hex(latin1),
         FileState::Unsaved},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configtool::StateOf(c.edit, c.content, c.digest), c.expected) << c.what;
}

TEST(ConfiguratorRules, StatesOfAllFiles)
{
    const std::vector<FileState> states =
        configtool::StatesOf({"abc", "x", "abd"}, {"abc", "y", "abd"}, {kAbcMd5, kAbcMd5, kAbcMd5});
    EXPECT_EQ(states, (std::vector<FileState>{FileState::Unconfigured, FileState::Unsaved, FileState::Configured}));
    EXPECT_TRUE(configtool::AnyUnsaved(states));
    EXPECT_FALSE(configtool::AllConfigured(states));
    // Fewer digests than files: the rest compare with an empty digest.
    EXPECT_EQ(configtool::StatesOf({"abc"}, {"abc"}, {}), std::vector<FileState>{FileState::Configured});
    EXPECT_TRUE(configtool::AllConfigured({}));
    EXPECT_FALSE(configtool::AnyUnsaved({}));
}

TEST(ConfiguratorRules, StateTextsAndItemNames)
{
    EXPECT_EQ(configtool::StateText(FileState::Unsaved), "unsaved");
    EXPECT_EQ(configtool::StateText(FileState::Configured), "configured");
    EXPECT_EQ(configtool::StateText(FileState::Unconfigured), "unconfigured");
    const std::vector<std::pair<std::string, wxString>> names = {
        {"config.php", "config.php"}, {"inc/db.php", "db.php"}, {"inc\\sub\\db.ini", "db.ini"}, {"dir/", ""}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(configtool::ItemName(path), name) << path;
}

TEST(ConfiguratorRules, CloseQuestion)
{
    using configtool::Answer;
    using configtool::CloseAction;
    EXPECT_EQ(configtool::OnClose(true, true), CloseAction::Ask);
    EXPECT_EQ(configtool::OnClose(true, false), CloseAction::End);
    EXPECT_EQ(configtool::OnClose(false, false), CloseAction::End);
    EXPECT_EQ(configtool::OnClose(false, true), CloseAction::End);
    EXPECT_EQ(configtool::AfterCloseQuestion(Answer::Yes), CloseAction::SaveThenEnd);
    EXPECT_EQ(configtool::AfterCloseQuestion(Answer::No), CloseAction::End);
    EXPECT_EQ(configtool::AfterCloseQuestion(Answer::Cancel), CloseAction::Stay);
}

TEST(ConfiguratorRules, LaunchQuestionAndButton)
{
    using configtool::Answer;
    using configtool::LaunchAction;
    EXPECT_EQ(configtool::OnLaunch(true), LaunchAction::Ask);
    EXPECT_EQ(configtool::OnLaunch(false), LaunchAction::Open);
    EXPECT_EQ(configtool::AfterLaunchQuestion(Answer::Yes), LaunchAction::SaveThenLaunch);
    EXPECT_EQ(configtool::AfterLaunchQuestion(Answer::No), LaunchAction::Open);

    struct Case {
        std::string page;
        bool webServer;
        wxString base;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"index.php", true, "http://site/", true},
        {"", true, "http://site/", false},
        {"index.php", false, "http://site/", false},
        {"index.php", true, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configtool::LaunchEnabled(c.page, c.webServer, c.base), c.enabled) << c.page << c.webServer << c.base;
}

TEST(ConfiguratorRules, AddressesCarryNoLogin)
{
    struct Case {
        wxString web;
        wxString folder;
        std::string page;
        wxString expected;
    };
    const std::vector<Case> cases = {
        {"http://site/", "shop", "index.php", "http://site/shop/index.php"},
        {"http://site/", "", "index.php", "http://site/index.php"},
        {"http://user:secret@site/", "shop", "admin/start.php", "http://site/shop/admin/start.php"},
        {"", "shop", "index.php", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configtool::LaunchAddress(c.web, c.folder, c.page), c.expected) << c.web;

    EXPECT_EQ(configtool::ScriptAddress("http://u:p@site/", "shop", "setup.php", "de_DE"),
              "http://site/shop/setup.php?locale=de_DE");
    EXPECT_EQ(configtool::ScriptAddress("http://site/", "", "setup.php", ""), "http://site/setup.php");
    // The language goes in as one query value.
    EXPECT_EQ(configtool::ScriptAddress("http://site/", "", "s.php", "a&b"), "http://site/s.php?locale=a%26b");
}

TEST(ConfiguratorRules, ScriptOpensAfterASaveThatOwnsIt)
{
    struct Case {
        int code;
        std::string script;
        bool interactive, afterConfig, webServer;
        bool opens;
    };
    const std::vector<Case> cases = {
        {stepdone::kConfigSaved, "setup.php", true, true, true, true},
        {stepdone::kConfigRetrieved, "setup.php", true, true, true, false},
        {stepdone::kConfigSaved, "", true, true, true, false},
        {stepdone::kConfigSaved, "setup.php", false, true, true, false},
        {stepdone::kConfigSaved, "setup.php", true, false, true, false},
        {stepdone::kConfigSaved, "setup.php", true, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configtool::OpensScriptAfterSave(c.code, c.script, c.interactive, c.afterConfig, c.webServer),
                  c.opens)
            << c.code << " " << c.script << c.interactive << c.afterConfig << c.webServer;
}

TEST(ConfiguratorRules, ErrorReports)
{
    using configtool::AfterMessage;
    using configtool::Question;
    struct Case {
        int code;
        Question question;
        AfterMessage accepted;
        AfterMessage refused;
    };
    const std::vector<Case> cases = {
        {msgcode::kPasswordForRetrieve, Question::Password, AfterMessage::RetryRetrieval, AfterMessage::EndCancelled},
        {msgcode::kRetrieveConfigFailed, Question::Retry, AfterMessage::RetryRetrieval, AfterMessage::EndCancelled},
        {msgcode::kPasswordForSave, Question::Password, AfterMessage::RetrySave, AfterMessage::Idle},
        {msgcode::kSaveConfigFailed, Question::Retry, AfterMessage::RetrySave, AfterMessage::Idle},
        // The post-install script that belongs to saving failed.
        {msgcode::kLoaders, Question::Retry, AfterMessage::RetrySave, AfterMessage::Idle},
        {999, Question::Retry, AfterMessage::Idle, AfterMessage::EndCancelled},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(configtool::QuestionFor(c.code), c.question) << c.code;
        EXPECT_EQ(configtool::AfterMessageAnswer(c.code, true), c.accepted) << c.code;
        EXPECT_EQ(configtool::AfterMessageAnswer(c.code, false), c.refused) << c.code;
    }
}

TEST(ConfiguratorRules, EndRecordsConfiguredOnlyWhenEveryFileIs)
{
    struct Case {
        int code;
        std::vector<FileState> states;
        bool records;
    };
    const std::vector<Case> cases = {
        {wxID_OK, {FileState::Configured, FileState::Configured}, true},
        {wxID_OK, {}, true},
        {wxID_CANCEL, {FileState::Configured}, false},
        {wxID_CANCEL, {}, false},
        {wxID_OK, {FileState::Configured, FileState::Unconfigured}, false},
        {wxID_OK, {FileState::Unsaved}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configtool::RecordsConfigured(c.code, c.states), c.records) << c.code << " " << c.states.size();
}

TEST(ConfiguratorRules, SavedStatesLeaveTheUnsavedEditsOut)
{
    const std::string shipped = "<?php $db = '';\n";
    const std::string saved = "<?php $db = 'shop';\n";
    const std::string digest = configtool::Md5Hex(shipped);
    struct Case {
        std::vector<std::string> contents;
        std::vector<FileState> states;
    };
    const std::vector<Case> cases = {
        {{saved}, {FileState::Configured}},
        {{shipped}, {FileState::Unconfigured}},
        {{saved, shipped}, {FileState::Configured, FileState::Unconfigured}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> digests(c.contents.size(), digest);
        EXPECT_EQ(configtool::SavedStatesOf(c.contents, digests), c.states) << c.contents.size();
    }
    // An edit left unsaved makes the file "unsaved" in the list, not in what the end records.
    EXPECT_EQ(configtool::StatesOf({"<?php $db = 'other';\n"}, {saved}, {digest}),
              std::vector<FileState>{FileState::Unsaved});
    EXPECT_TRUE(configtool::RecordsConfigured(wxID_OK, configtool::SavedStatesOf({saved}, {digest})));
}

TEST(ConfiguratorRules, EditorHandsBackWhatTheUserDid)
{
    struct Case {
        const char* what;
        wxString original;
        wxString shownOriginal;
        wxString shownNow;
        wxString expected;
    };
    const std::vector<Case> cases = {
        {"unchanged", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        // A control that shows line ends in its own way: unchanged is still the original.
        {"unchanged, normalised by the control", "a\r\nb\r\n", "a\nb\n", "a\nb\n", "a\r\nb\r\n"},
        {"a line typed into a CRLF text", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nnew\nb\r\n", "a\r\nnew\r\nb\r\n"},
        {"a line typed into an LF text", "a\nb\n", "a\nb\n", "a\nnew\nb\n", "a\nnew\nb\n"},
        {"mixed line ends stay as typed", "a\r\nb\n", "a\r\nb\n", "a\r\nb\nc\n", "a\r\nb\nc\n"},
        {"no line end at all", "abc", "abc", "abcd\n", "abcd\n"},
        {"everything deleted", "a\r\n", "a\r\n", "", ""},
        {"edited back to the original", "x=1\r\n", "x=1\r\n", "x=1\r\n", "x=1\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configtool::EditedText(c.original, c.shownOriginal, c.shownNow), c.expected) << c.what;
}

}  // namespace
