// The start-up's command-line rules and the message dialogs' styles, without windows, and the
// start-up's read of the package as the engine's constructor does it for the start-up (which
// shows the corrupt-installer box instead of a wizard for a package it finds corrupt).
#include "app/GuiPresenter.h"
#include "app/StartupArguments.h"
#include "engine/Installer.h"
#include "package/ArchiveFixtures.h"
#include "package/FileHelpers.h"
#include "package/ItemStoreBytes.h"
#include "package/LocatorFixtures.h"
#include "package/Package.h"
#include "package/PackageLocator.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <wx/defs.h>

namespace {

// The parser takes the words and the running program's path as plain values, so the rules are
// checked without starting a process.
TEST(Startup, WordCountsAndFields)
{
    // Only four and six words are accepted, so the list holds the counts on both sides of each,
    // five between them included.
    const std::vector<size_t> bad = {1, 2, 3, 5, 7};
    for (size_t n : bad) {
        std::vector<wxString> words(n, "w");
        // A full path in the first word leaves the count as the only thing that differs between
        // the rounds.
        words[0] = "/opt/x/driver";
        EXPECT_FALSE(ParseStartupArguments(words, "/proc/exe").wordCountOk) << n;
    }
    // An empty word still counts: the third one is empty, yet the list passes as four words and
    // majorVersion stays empty. Without a sixth word settingsFile is empty too.
    StartupArguments four = ParseStartupArguments({"/opt/x/driver", "/tmp/setup.exe", "", "beta"}, "/proc/exe");
    ASSERT_TRUE(four.wordCountOk);
    EXPECT_EQ(four.driverPath, "/opt/x/driver");
    EXPECT_EQ(four.installerPath, "/tmp/setup.exe");
    EXPECT_EQ(four.majorVersion, "");
    EXPECT_EQ(four.minorVersion, "beta");
    EXPECT_EQ(four.settingsFile, "");

    // With six words the last is the settings file. A backslash also makes the first word a path,
    // so it is kept as given and "/p" is not used.
    StartupArguments six = ParseStartupArguments({"bin\\driver", "i", "1", "0", "anything at all", "/tmp/s"}, "/p");
    ASSERT_TRUE(six.wordCountOk);
    EXPECT_EQ(six.driverPath, "bin\\driver");
    EXPECT_EQ(six.settingsFile, "/tmp/s");

    // Started through PATH: the running program's absolute path stands in.
    EXPECT_EQ(ParseStartupArguments({"driver", "i", "1", "0"}, "/usr/lib/x/driver").driverPath, "/usr/lib/x/driver");
    // With no program path to stand in, the bare name is kept rather than replaced by an empty
    // string.
    EXPECT_EQ(ParseStartupArguments({"driver", "i", "1", "0"}, "").driverPath, "driver");
}

TEST(Startup, DriverFolder)
{
    // The cut is at the last separator of either kind, which becomes a slash, while earlier ones
    // stay as they are: "C:\a\b.exe" gives "C:\a/" and "a\b/c" gives "a\b/". A name without a
    // separator gives "./", so a file name can be appended to each result.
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
    // An untouched Box stands for an OK button with the information icon, not centred.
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
    // A code that matches no button of the box gets the answer that agrees to least: wxID_CANCEL
    // on a Yes/No box is No, and wxID_OK on a Yes/No/Cancel box is Cancel. A box with OK alone
    // answers Ok whatever the code.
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

// An installation executable around a manifest store: sections A (the store, deflated), B (an
// application) and C (the documents), then the trailer.
std::string InstallerAround(const std::string& store)
{
    using namespace storebytes;
    // These 32 bytes only take up room, so that section A starts at offset 32 and not at 0.
    const std::string launcher(32, 'L');
    const std::string sectionA = Deflate(store);
    const std::string sectionB = fixtures::Gzip(fixtures::TarEntry("top/index.php", "<?php echo 1;\n") + fixtures::TarEnd());
    const std::string sectionC = fixtures::Gzip(fixtures::TarEntry("locale-files/en/", "", 0755) +
                                                fixtures::TarEntry("locale-files/en/licence.txt", "licence") +
                                                fixtures::TarEnd());
    // Each offset is the previous one plus that section's packed size: were section A to deflate
    // to 100 bytes, b would be 32 + 100 = 132.
    const uint32_t a = static_cast<uint32_t>(launcher.size());
    const uint32_t b = a + static_cast<uint32_t>(sectionA.size());
    const uint32_t c = b + static_cast<uint32_t>(sectionB.size());
    const std::string body = launcher + sectionA + sectionB + sectionC;
    // The trailer is four 32-bit values, 16 bytes: the size of the finished file, trailer
    // included, then the three section offsets. A body of 500 bytes would store 516 first.
    return body + U32(static_cast<uint32_t>(body.size()) + 16) + U32(a) + U32(b) + U32(c);
}

// Section A inflates soundly, but its item store does not parse in full: the start-up takes the
// package as corrupt (its box, no wizard), reads nothing of the application section and keeps
// no store of it under the shared name; the same store without the fault opens the wizard.
TEST(Startup, MalformedItemStoresAreRefusedAsCorrupt)
{
    using namespace storebytes;
    // Three well-formed items, which is why the sound store further down is built with a count of
    // 3.
    const std::string items = Head(1000, 4) + Text("Product") + Head(1093, 4) + Text("app") + Head(1033, 3) + U32(7);
    // Each store has one fault. Where a faulty item is appended the count is raised to 4, so that
    // the parser reaches it; the truncated value announces 64 bytes and brings three.
    const struct {
        const char* what;
        std::string store;
    } cases[] = {
        {"a count of 0xFFFFFFFF", File("", -1, items)},
        {"the index offset past the end", File("", 3, items).substr(0, 5 + items.size()) + U32(0x100000)},
        {"an item claiming 32767 children", File("", 4, items + Head(1020, 0x81, 32767) + U8(1))},
        {"a truncated value", File("", 4, items + Head(1021, 4) + U32(64) + "cut")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        // The folder has to exist, or the missing file checked at the end of the round would prove
        // nothing.
        std::filesystem::create_directories(dir / "bin");
        const std::string driver = dir / "bin/driver";
        // Set again in each round, because every round has a temporary folder of its own.
        GetDriverPath() = driver;
        const std::string installer = dir / "setup.exe";
        ASSERT_TRUE(WriteFile(installer, InstallerAround(c.store)));
        CPackageLocator locator(installer);
        // The trailer reads well even here, so the refusal below comes from the store and not from
        // the file's layout.
        ASSERT_TRUE(locator.ReadTrailer());
        CPackage package;
        {
            // The constructor alone does the reading. The engine is gone before the checks, which
            // look at what it left in the package, the locator and the folder.
            CInstaller engine(&package, &locator, driver.c_str(), installer.c_str(), "1", "0", "");
        }
        EXPECT_TRUE(package.IsCorrupt());
        // The reason is checked as well, so a package refused for some other fault does not pass.
        EXPECT_NE(package.GetCorruptReason().find("item store does not parse"), std::string::npos)
            << package.GetCorruptReason();
        EXPECT_TRUE(package.GetUnwritableFolder().empty());
        // The file does hold a section B, so a size of 0 shows that the read stopped before it.
        EXPECT_EQ(locator.GetSectionBSize(), 0);
        // The name item is intact and comes first in the store, yet nothing of a store that fails
        // later is taken over.
        EXPECT_EQ(package.GetName(), "");
        EXPECT_FALSE(std::filesystem::exists(dir / "bin/velmora_installer_packager_unpack_tmp"));
    }
    // The counterpart: the same items with the right count, through the same steps, so the
    // refusals above are due to the faults alone.
    fixtures::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    const std::string driver = dir / "bin/driver";
    GetDriverPath() = driver;
    const std::string installer = dir / "setup.exe";
    ASSERT_TRUE(WriteFile(installer, InstallerAround(File("", 3, items))));
    CPackageLocator locator(installer);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    {
        CInstaller engine(&package, &locator, driver.c_str(), installer.c_str(), "1", "0", "");
    }
    EXPECT_FALSE(package.IsCorrupt()) << package.GetCorruptReason();
    EXPECT_EQ(package.GetName(), "Product");
    EXPECT_EQ(package.GetDefaultPackageFolder(), "app");
    // Here the read went on to the application section, unlike in the rounds above.
    EXPECT_GT(locator.GetSectionBSize(), 0);
}

}  // namespace
