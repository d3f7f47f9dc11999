// The seam of the program's own dialogs: the log mode writes each form as a JSON line with its
// fields (secrets masked), takes the fields from the environment and the answers from the list
// the boxes use; outside it the registered shower shows the form.
#include "platform/FormSeam.h"
#include "tests/platform/DialogScript.h"
#include "tests/platform/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using dialogs::Answer;
using dialogs::Form;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

Form LoginForm()
{
    Form form;
    form.kind = "login";
    form.caption = "Login";
    form.Field("user").value = "anonymous";
    form.Field("password").secret = true;
    return form;
}

TEST(FormSeam, LogModeTakesFieldsFromTheEnvironmentAndNeverLogsASecret)
{
    const std::string log =
        (std::filesystem::temp_directory_path() / ("tw-forms-" + std::to_string(::getpid()) + ".jsonl")).string();
    std::filesystem::remove(log);
    dialogtest::ScopedDialogScript script(log, "no,ok");
    testenv::ScopedEnv user("INSTALLER_FORM_LOGIN_USER", "bob");
    testenv::ScopedEnv password("INSTALLER_FORM_LOGIN_PASSWORD", "s3cret");

    // A box and a form share the answers, in order.
    dialogs::Box box;
    box.text = "Retry?";
    box.buttons = dialogs::Buttons::YesNo;
    EXPECT_EQ(dialogs::Ask(box), Answer::No);
    Form form = LoginForm();
    EXPECT_EQ(dialogs::AskForm(form), Answer::Ok);
    EXPECT_EQ(form.Value("user"), "bob");
    EXPECT_EQ(form.Value("password"), "s3cret");
    // Answers used up: the default.
    Form again = LoginForm();
    EXPECT_EQ(dialogs::AskForm(again), Answer::Cancel);

    const std::string text = ReadAll(log);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_NE(text.find("{\"form\":\"login\",\"caption\":\"Login\",\"fields\":{\"user\":\"bob\",\"password\":\"***\"},"
                        "\"buttons\":[\"ok\",\"cancel\"],\"answer\":\"ok\"}\n"),
              std::string::npos)
        << text;
    std::filesystem::remove(log);
}

TEST(FormSeam, ShowerShowsTheFormOutsideTheLogMode)
{
    testenv::ScopedEnv noLog("INSTALLER_DIALOG_LOG", nullptr);
    Form unshown = LoginForm();
    EXPECT_EQ(dialogs::AskForm(unshown), Answer::Cancel);  // no such window: its default
    dialogs::SetFormShower("login", [](Form& form) {
        form.Field("user").value = "typed";
        return Answer::Ok;
    });
    Form form = LoginForm();
    EXPECT_EQ(dialogs::AskForm(form), Answer::Ok);
    EXPECT_EQ(form.Value("user"), "typed");
    dialogs::SetFormShower("login", {});
    EXPECT_EQ(dialogs::FormFieldVariable("new-ftp-folder", "name"), "INSTALLER_FORM_NEW_FTP_FOLDER_NAME");
}

}  // namespace
