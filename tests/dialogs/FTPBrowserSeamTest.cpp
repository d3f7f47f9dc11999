// The FTP folder browser behind the form seam, without a display: in the log mode an unattended
// run answers it (the chosen folder from its variable, or the start folder), the form is logged
// with its password hidden, and nothing connects anywhere.
#include "dialogs/FTPBrowserDlg.h"
#include "platform/DialogSeam.h"
#include "tests/platform/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(FTPBrowserSeam, AnsweredAndLoggedWithoutTheWindow)
{
    char path[] = "/tmp/tw-browser-seam-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    testenv::ScopedEnv log("INSTALLER_DIALOG_LOG", path);
    testenv::ScopedEnv answers("INSTALLER_DIALOG_ANSWERS", "ok,cancel,ok");
    dialogs::ResetAnswers();

    struct Case {
        const char* chosen;  // INSTALLER_FORM_FTP_BROWSER_PATH, or none
        std::optional<wxString> expected;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"/public_html", wxString("/public_html"), "ok"},
        {"/public_html", std::nullopt, "cancel"},
        {nullptr, wxString("/start"), "ok"},  // OK with nothing chosen: the start folder
    };
    for (const Case& c : cases) {
        testenv::ScopedEnv chosen("INSTALLER_FORM_FTP_BROWSER_PATH", c.chosen);
        EXPECT_EQ(AskFTPFolder(nullptr, nullptr, "ftp.example.test", "ann", "s3cret", 2121, "/start", "Setup"),
                  c.expected);
    }

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::remove(path);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].rfind("{\"form\":\"ftp-browser\",\"caption\":\"Browse for FTP folder\",", 0), 0u);
        EXPECT_NE(lines[i].find("\"host\":\"ftp.example.test\",\"user\":\"ann\",\"password\":\"***\",\"port\":\"2121\""),
                  std::string::npos);
        EXPECT_EQ(lines[i].find("s3cret"), std::string::npos);
        EXPECT_NE(lines[i].find("\"buttons\":[\"ok\",\"cancel\"],\"answer\":\"" + cases[i].answer + "\""),
                  std::string::npos);
    }
    dialogs::ResetAnswers();
}

}  // namespace
