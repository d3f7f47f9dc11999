// The start-up's command-line rules and the message dialogs' styles, without windows.
#include "app/GuiPresenter.h"
#include "app/StartupArguments.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

namespace {

TEST(Startup, WordCountsAndFields)
{
    const std::vector<size_t> bad = {1, 2, 3, 5, 7};
    for (size_t n : bad) {
        std::vector<wxString> words(n, "w");
        words[0] = "/opt/x/driver";
        EXPECT_FALSE(ParseStartupArguments(words, "/proc/exe").wordCountOk) << n;
    }
    StartupArguments four = ParseStartupArguments({"/opt/x/driver", "/tmp/setup.exe", "", "beta"}, "/proc/exe");
    ASSERT_TRUE(four.wordCountOk);
    EXPECT_EQ(four.driverPath, "/opt/x/driver");
    EXPECT_EQ(four.installerPath, "/tmp/setup.exe");
    EXPECT_EQ(four.majorVersion, "");
    EXPECT_EQ(four.minorVersion, "beta");
    EXPECT_EQ(four.settingsFile, "");

    StartupArguments six = ParseStartupArguments({"bin\\driver", "i", "1", "0", "anything at all", "/tmp/s"}, "/p");
    ASSERT_TRUE(six.wordCountOk);
    EXPECT_EQ(six.driverPath, "bin\\driver");
    EXPECT_EQ(six.settingsFile, "/tmp/s");

    // Started through PATH: the running program's absolute path stands in.
    EXPECT_EQ(ParseStartupArguments({"driver", "i", "1", "0"}, "/usr/lib/x/driver").driverPath, "/usr/lib/x/driver");
    EXPECT_EQ(ParseStartupArguments({"driver", "i", "1", "0"}, "").driverPath, "driver");
}

TEST(Startup, DriverFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/x/driver", "/opt/x/"}, {"driver", "./"},          {"bin/driver", "bin/"},
        {"C:\\a\\b.exe", "C:\\a/"},   {"/driver", "/"},          {"a\\b/c", "a\\b/"},
    };
    for (auto [path, folder] : cases)
        EXPECT_EQ(DriverFolderOf(path), folder) << path;
}

TEST(Startup, PresenterStylesAndAnswers)
{
    using dialogs::Answer;
    using dialogs::Box;
    using dialogs::Buttons;
    using dialogs::Icon;
    Box ok;
    EXPECT_EQ(CGuiPresenter::StyleOf(ok), wxOK | wxOK_DEFAULT | wxICON_INFORMATION);
    Box question;
    question.buttons = Buttons::YesNo;
    question.defaultAnswer = Answer::No;
    question.icon = Icon::Question;
    question.centred = true;
    EXPECT_EQ(CGuiPresenter::StyleOf(question), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE);
    Box three;
    three.buttons = Buttons::YesNoCancel;
    three.icon = Icon::Error;
    three.defaultAnswer = Answer::Cancel;
    EXPECT_EQ(CGuiPresenter::StyleOf(three), wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_ERROR);

    struct Case {
        Buttons buttons;
        int code;
        Answer answer;
    };
    const Case cases[] = {
        {Buttons::Ok, wxID_OK, Answer::Ok},           {Buttons::Ok, wxID_CANCEL, Answer::Ok},
        {Buttons::YesNo, wxID_YES, Answer::Yes},      {Buttons::YesNo, wxID_NO, Answer::No},
        {Buttons::YesNo, wxID_CANCEL, Answer::No},    {Buttons::OkCancel, wxID_OK, Answer::Ok},
        {Buttons::OkCancel, wxID_CANCEL, Answer::Cancel}, {Buttons::OkCancel, wxID_NONE, Answer::Cancel},
        {Buttons::YesNoCancel, wxID_CANCEL, Answer::Cancel}, {Buttons::YesNoCancel, wxID_YES, Answer::Yes},
        {Buttons::YesNoCancel, wxID_OK, Answer::Cancel},
    };
    for (const Case& c : cases) {
        Box box;
        box.buttons = c.buttons;
        EXPECT_EQ(CGuiPresenter::AnswerOf(box, c.code), c.answer) << static_cast<int>(c.buttons) << " " << c.code;
    }
}

}  // namespace
