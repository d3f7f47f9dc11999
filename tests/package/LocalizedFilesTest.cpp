// Per-language documents: extraction of the document section beside the driver, the
// language list, and the lookup with its fallbacks.
#include "package/LocalizedFiles.h"
#include "package/TgzArchive.h"

#include "package/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// The documents section, without the entries named in left out.
std::string DocsTar(const std::vector<std::string>& leftOut = {})
{
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"locale-files/", ""},
        {"locale-files/en/", ""},
        {"locale-files/en/licence.txt", "English licence"},
        {"locale-files/en/only-default.txt", "only in English"},
        {"locale-files/en/docs/", ""},  // three "/": no language
        {"locale-files/en/docs/guide.txt", "guide"},
        {"locale-files/de/", ""},
        {"locale-files/de/licence.txt", "Deutsche Lizenz"},
        {"locale-files/de_AT/", ""},
        {"locale-files/de_AT/licence.txt", "Lizenz (AT)"},
        {"locale-files/de_AT/at-only.txt", "nur AT"},
        {"locale-files/de_CH/", ""},
        {"locale-files/de_CH/licence.txt", "Lizenz (CH)"},
        {"locale-files/nul.txt", std::string("ab\0cd", 5)},
        {"elsewhere.txt", "outside"},
    };
    std::string t;
    for (const auto& [name, data] : entries)
        if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end())
            t += name.back() == '/' ? TarEntry(name, "", 0755) : TarEntry(name, data);
    t += TarEnd();
    return t;
}

struct Extracted {
    ScratchDir dir;
    std::string driverFolder;
    CLocalizedFiles files;
    bool ok = false;

    explicit Extracted(const std::string& section)
    {
        driverFolder = dir.File("driver") + "/";
        fs::create_directory(driverFolder);
        const Embedded e = Embed(dir.File("setup"), section, Padding(321), Gzip(TarEntry("locale-files/zz/", "") + TarEnd()));
        ok = files.Extract(e.path, e.position, e.size, driverFolder);
        files.SetDefaultLanguage("en");
    }
};

bool HasPartFiles(const std::string& folder)
{
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.path().filename().string().find(".part") != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(LocalizedFiles, CountChar)
{
    EXPECT_EQ(CountChar("locale-files/de/", '/'), 2);
    EXPECT_EQ(CountChar("", '/'), 0);
    EXPECT_EQ(CountChar("aaa", 'a'), 3);
}

TEST(LocalizedFiles, ExtractWritesTheTreeAndListsLanguages)
{
    Extracted x(Gzip(DocsTar()));
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(tgz_archive::OpenCount(), 0);
    EXPECT_EQ(x.files.GetBaseFolder(), x.driverFolder + "locale-files/");
    EXPECT_EQ(x.files.GetLanguages(), (std::vector<std::string>{"en", "de", "de_AT", "de_CH"}));
    EXPECT_EQ(ReadBytes(x.driverFolder + "locale-files/en/docs/guide.txt"), "guide");
    EXPECT_EQ(ReadBytes(x.driverFolder + "locale-files/de/licence.txt"), "Deutsche Lizenz");
    // Names outside locale-files/ are not written.
    EXPECT_FALSE(fs::exists(x.driverFolder + "elsewhere.txt"));
    EXPECT_FALSE(fs::exists(x.driverFolder + "locale-files/zz"));
    EXPECT_FALSE(HasPartFiles(x.driverFolder));
    struct stat st;
    ASSERT_EQ(::stat((x.driverFolder + "locale-files/de/licence.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(LocalizedFiles, LanguageFallbacks)
{
    // de_CH finds de_CH, then de, then the first listed language that starts with de.
    const struct {
        std::vector<std::string> leftOut;
        const char* found;
    } cases[] = {
        {{}, "de_CH/licence.txt"},
        {{"locale-files/de_CH/licence.txt"}, "de/licence.txt"},
        {{"locale-files/de_CH/licence.txt", "locale-files/de/licence.txt"}, "de_AT/licence.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        Extracted x(Gzip(DocsTar(c.leftOut)));
        ASSERT_TRUE(x.ok);
        std::string path;
        ASSERT_TRUE(x.files.FindFile("licence.txt", "de_CH", &path));
        EXPECT_EQ(path, x.files.GetBaseFolder() + c.found);
    }
    Extracted x(Gzip(DocsTar()));
    ASSERT_TRUE(x.ok);
    std::string path;
    EXPECT_TRUE(x.files.FindFile("at-only.txt", "de", &path));
    EXPECT_FALSE(x.files.FindFile("at-only.txt", "fr", &path));
    EXPECT_FALSE(x.files.FindFile("licence.txt", "fr_FR", &path));
    // A folder is not a document; a name of the same file written otherwise is.
    EXPECT_FALSE(x.files.FindFile("docs", "en", &path));
    EXPECT_TRUE(x.files.FindFile("docs//guide.txt", "en", &path));
    EXPECT_TRUE(x.files.FindFile("./docs/guide.txt", "en", &path));
}

TEST(LocalizedFiles, GetTextTable)
{
    Extracted x(Gzip(DocsTar()));
    ASSERT_TRUE(x.ok);
    struct Case {
        std::string language, name;
        bool found;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"de_CH", "licence.txt", true, "Lizenz (CH)"},
        {"de", "licence.txt", true, "Deutsche Lizenz"},
        {"", "licence.txt", true, "English licence"},            // empty: the default language
        {"fr", "licence.txt", true, "English licence"},          // not there: the default language
        {"de", "only-default.txt", true, "only in English"},     // only in the default language
        {"de_AT", "at-only.txt", true, "nur AT"},
        {"fr", "at-only.txt", false, ""},
        {"en", "missing.txt", false, ""},
        {"en", "../de/licence.txt", false, ""},                  // no way out of the language folder
        {"../en", "licence.txt", true, "English licence"},       // an unsafe language is never tried
    };
    for (const Case& c : cases) {
        std::string text = "unchanged";
        EXPECT_EQ(x.files.GetText(c.language, c.name, &text), c.found) << c.language << " " << c.name;
        if (c.found) {
            EXPECT_EQ(text, c.text) << c.language << " " << c.name;
        }
    }
    CLocalizedFiles noDefault;
    std::string text;
    EXPECT_FALSE(noDefault.GetText("", "licence.txt", &text));
}

TEST(LocalizedFiles, TextEndsAtTheFirstNul)
{
    Extracted x(Gzip(TarEntry("locale-files/en/", "") + TarEntry("locale-files/en/n.txt", std::string("ab\0cd", 5)) + TarEnd()));
    ASSERT_TRUE(x.ok);
    std::string text;
    ASSERT_TRUE(x.files.GetText("en", "n.txt", &text));
    EXPECT_EQ(text, "ab");
}

TEST(LocalizedFiles, SectionWithoutFolderEntries)
{
    Extracted x(Gzip(TarEntry("locale-files/it/licence.txt", "Licenza") + TarEntry("locale-files/it_CH/x.txt", "x") + TarEnd()));
    ASSERT_TRUE(x.ok);
    EXPECT_TRUE(x.files.GetLanguages().empty());
    std::string path;
    EXPECT_TRUE(x.files.FindFile("licence.txt", "it_IT", &path));  // the two-letter form is still tried
    EXPECT_FALSE(x.files.FindFile("x.txt", "it_IT", &path));       // no list: no other region
}

// The folders an extraction may leave beside the driver: none but "locale-files" itself.
std::vector<std::string> LeftBeside(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LocalizedFiles, DamagedOrOutsizedSectionIsRefusedAndLeavesNothing)
{
    const std::string big = RandomBytes(60000, 11);
    const std::string tar = TarEntry("locale-files/en/", "") + TarEntry("locale-files/en/a.txt", "whole") +
                            TarEntry("locale-files/en/big.txt", big) + TarEnd();
    const std::string gz = Gzip(tar, 1);
    std::string flipped = gz;
    flipped[flipped.size() - 12] ^= 0x10;  // in the last deflate block: only the CRC-32 shows it
    // A header that says 1 GiB: refused before a byte of it is written (the data need not be there).
    const std::string huge = TarEntry("locale-files/en/a.txt", "whole") +
                             TarHeader("locale-files/en/licence.txt", 0644, 1ull << 30, '0') + std::string(4096, '\0');
    // Documents at the cap of one document each, past the cap of the whole section together.
    std::string many = TarEntry("locale-files/en/", "");
    const std::string atCap(static_cast<size_t>(CLocalizedFiles::kMaxTextSize), 'z');
    for (int i = 0; i <= CLocalizedFiles::kMaxSectionBytes / CLocalizedFiles::kMaxTextSize; ++i)
        many += TarEntry("locale-files/en/part" + std::to_string(i) + ".txt", atCap);
    many += TarEnd();
    // A file where a later entry needs a folder; a link; a name that would leave the folder.
    const std::string clash = TarEntry("locale-files/en", "file") + TarEntry("locale-files/en/x.txt", "x") + TarEnd();
    const std::string link = TarEntry("locale-files/en/a.txt", "a") +
                             TarHeader("locale-files/en/l.txt", 0777, 0, '2') + TarEnd();
    const std::string escape = TarEntry("locale-files/en/a.txt", "a") + TarEntry("locale-files/../x.txt", "x") + TarEnd();
    const struct {
        const char* what;
        std::string section;
        const char* logged;  // part of the log line
    } cases[] = {
        {"cut in half", gz.substr(0, gz.size() / 2), "damaged"},
        {"one bit flipped", flipped, "damaged"},
        {"a 1 GiB document", Gzip(huge), "more than the 1048576 a document may hold"},
        {"documents past the section's cap", Gzip(many, 1), "the documents hold more than 67108864 bytes"},
        {"a file where a folder goes", Gzip(clash), "en/x.txt: Not a directory"},
        {"a link", Gzip(link), "a symbolic link"},
        {"an unsafe name", Gzip(escape), "unsafe name"},
        {"not a tar.gz", Padding(2000, 'q'), "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        archive::SetLogSink([&](const std::string& line) { lines.push_back(line); });
        Extracted x(c.section);
        archive::SetLogSink(nullptr);
        EXPECT_FALSE(x.ok);
        EXPECT_EQ(x.files.GetProblem(), CLocalizedFiles::Problem::Damaged);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Documents section refused: ", 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
        // Not a file of it, nor the folder it was written into, stays beside the driver.
        EXPECT_TRUE(LeftBeside(x.driverFolder).empty());
        EXPECT_EQ(x.files.GetBaseFolder(), "");
        EXPECT_TRUE(x.files.GetLanguages().empty());
        EXPECT_EQ(tgz_archive::OpenCount(), 0);
    }
}

TEST(LocalizedFiles, ReplacesWhatAnEarlierPackageLeft)
{
    ScratchDir dir;
    const std::string driver = dir.File("d") + "/";
    fs::create_directories(driver + "locale-files/en");
    fs::create_directories(driver + "locale-files/fr/deep");
    WriteBytes(driver + "locale-files/en/licence.txt", "product A's licence");
    WriteBytes(driver + "locale-files/fr/deep/notes.txt", "product A's notes");
    const Embedded e = Embed(dir.File("setup"),
                             Gzip(TarEntry("locale-files/de/", "") + TarEntry("locale-files/de/licence.txt", "B") + TarEnd()),
                             "", "");
    CLocalizedFiles files;
    ASSERT_TRUE(files.Extract(e.path, e.position, e.size, driver));
    EXPECT_EQ(ReadBytes(driver + "locale-files/de/licence.txt"), "B");
    // Nothing of the earlier package is found any more, in any language.
    EXPECT_FALSE(fs::exists(driver + "locale-files/en"));
    EXPECT_FALSE(fs::exists(driver + "locale-files/fr"));
    files.SetDefaultLanguage("en");
    std::string text;
    EXPECT_FALSE(files.GetText("en", "licence.txt", &text));
    EXPECT_EQ(LeftBeside(driver), std::vector<std::string>{"locale-files"});

    // An empty section replaces them too.
    const Embedded empty = Embed(dir.File("setup2"), "", "", "");
    ASSERT_TRUE(files.Extract(empty.path, empty.position, empty.size, driver));
    EXPECT_TRUE(fs::is_directory(driver + "locale-files"));
    EXPECT_TRUE(fs::is_empty(driver + "locale-files"));
}

TEST(LocalizedFiles, FoldersLeftByAKilledRunGoWhenAnHourOld)
{
    ScratchDir dir;
    const std::string driver = dir.File("d") + "/";
    fs::create_directories(driver);
    // What a run killed while it put the documents in place leaves, an hour and more ago; one
    // of a run beside this one, just now; a link of such a name; a file the user keeps there.
    for (const char* name : {"locale-files.partAb3dEf", "locale-files.oldQw9xYz"}) {
        fs::create_directories(driver + name + "/locale-files/en");
        WriteBytes(driver + name + "/locale-files/en/licence.txt", "half");
    }
    fs::create_directories(driver + "locale-files.partNew123");
    fs::create_directories(dir.File("elsewhere"));
    WriteBytes(dir.File("elsewhere") + "/keep.txt", "not ours");
    fs::create_symlink(dir.File("elsewhere"), driver + "locale-files.partLink12");
    WriteBytes(driver + "locale-files.part-notes", "the user's");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const char* name : {"locale-files.partAb3dEf", "locale-files.oldQw9xYz", "locale-files.part-notes"})
        fs::last_write_time(driver + name, old);
    const Embedded e = Embed(dir.File("setup"), Gzip(TarEntry("locale-files/en/licence.txt", "L") + TarEnd()), "", "");
    CLocalizedFiles files;
    ASSERT_TRUE(files.Extract(e.path, e.position, e.size, driver));
    EXPECT_EQ(LeftBeside(driver), (std::vector<std::string>{"locale-files", "locale-files.part-notes",
                                                            "locale-files.partLink12", "locale-files.partNew123"}));
    EXPECT_EQ(ReadBytes(dir.File("elsewhere") + "/keep.txt"), "not ours");
}

TEST(LocalizedFiles, ALinkOrFileAtLocaleFilesIsReplacedNeverFollowed)
{
    ScratchDir dir;
    const std::string driver = dir.File("d") + "/";
    fs::create_directories(driver);
    fs::create_directories(dir.File("elsewhere/en"));
    WriteBytes(dir.File("elsewhere/en/readme.txt"), "not the package's");
    const Embedded e = Embed(dir.File("setup"),
                             Gzip(TarEntry("locale-files/en/", "") + TarEntry("locale-files/en/readme.txt", "readme") +
                                  TarEnd()),
                             "", "");
    for (const bool asLink : {true, false}) {
        SCOPED_TRACE(asLink ? "link" : "file");
        fs::remove_all(driver + "locale-files");
        if (asLink)
            fs::create_directory_symlink(dir.File("elsewhere"), driver + "locale-files");
        else
            WriteBytes(driver + "locale-files", "a plain file");
        CLocalizedFiles files;
        ASSERT_TRUE(files.Extract(e.path, e.position, e.size, driver));
        EXPECT_EQ(ReadBytes(dir.File("elsewhere/en/readme.txt")), "not the package's");
        EXPECT_FALSE(fs::is_symlink(driver + "locale-files"));
        EXPECT_TRUE(fs::is_directory(driver + "locale-files"));
        EXPECT_EQ(ReadBytes(driver + "locale-files/en/readme.txt"), "readme");
        EXPECT_EQ(LeftBeside(driver), std::vector<std::string>{"locale-files"});
    }
}

TEST(LocalizedFiles, RefusedWhenAReaderIsOpenOrTheSectionIsMissing)
{
    ScratchDir dir;
    const std::string driver = dir.File("d") + "/";
    fs::create_directory(driver);
    const Embedded e = Embed(dir.File("setup"), Gzip(DocsTar()), "", "");
    CLocalizedFiles files;
    {
        tgz_archive other;
        ASSERT_TRUE(other.OpenSection(e.path.c_str(), e.position, e.size));
        EXPECT_FALSE(files.Extract(e.path, e.position, e.size, driver));
        EXPECT_EQ(files.GetBaseFolder(), "");
    }
    EXPECT_FALSE(files.Extract(dir.File("missing"), 0, 100, driver));
    EXPECT_FALSE(files.Extract(e.path, e.position, -1, driver));
    std::string path;
    EXPECT_FALSE(files.FindFile("licence.txt", "en", &path));
    EXPECT_FALSE(fs::exists(driver + "locale-files"));
    // Without a separator at its end the folder still gets one.
    EXPECT_TRUE(files.Extract(e.path, e.position, e.size, dir.File("d")));
    EXPECT_TRUE(fs::exists(driver + "locale-files/de/licence.txt"));
}

TEST(LocalizedFiles, FailedWriteLeavesNothingAndKeepsTheEarlierDocuments)
{
    ScratchDir dir;
    const std::string driver = dir.File("d") + "/";
    fs::create_directories(driver + "locale-files/en");
    WriteBytes(driver + "locale-files/en/small.txt", "earlier");
    const Embedded e = Embed(dir.File("setup"),
                             Gzip(TarEntry("locale-files/en/small.txt", "small") +
                                  TarEntry("locale-files/en/big.txt", RandomBytes(20000, 12)) + TarEnd()),
                             "", "");
    // Writes past 4096 bytes of any file fail (EFBIG) while the limit holds.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    CLocalizedFiles files;
    const bool ok = files.Extract(e.path, e.position, e.size, driver);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(files.GetProblem(), CLocalizedFiles::Problem::CannotWrite);
    // Nothing of the new documents: the earlier ones stand as they were.
    EXPECT_EQ(ReadBytes(driver + "locale-files/en/small.txt"), "earlier");
    EXPECT_FALSE(fs::exists(driver + "locale-files/en/big.txt"));
    EXPECT_EQ(LeftBeside(driver), std::vector<std::string>{"locale-files"});
    EXPECT_EQ(tgz_archive::OpenCount(), 0);
}

// Another run started from the same folder puts its own documents in place under
// "locale-files" at any moment: what this run shows stays what it extracted, whatever is done
// to the files there, and nothing of the copy it reads from has a name beside the driver.
TEST(LocalizedFiles, ARunShowsTheDocumentsItExtractedWhateverReplacesThem)
{
    Extracted x(Gzip(DocsTar()));
    ASSERT_TRUE(x.ok);
    const std::string shared = x.driverFolder + "locale-files/";
    WriteBytes(shared + "en/licence.txt", std::string(static_cast<size_t>(CLocalizedFiles::kMaxTextSize) + 1, 'a'));
    fs::remove(shared + "de/licence.txt");
    const Embedded other = Embed(x.dir.File("other-setup"),
                                 Gzip(TarEntry("locale-files/en/", "") +
                                      TarEntry("locale-files/en/licence.txt", "the other product's licence") +
                                      TarEntry("locale-files/fr/licence.txt", "licence de l'autre") + TarEnd()),
                                 "", "");
    CLocalizedFiles otherRun;
    ASSERT_TRUE(otherRun.Extract(other.path, other.position, other.size, x.driverFolder));
    otherRun.SetDefaultLanguage("en");
    EXPECT_EQ(ReadBytes(shared + "en/licence.txt"), "the other product's licence");

    const struct {
        const char* language;
        const char* own;
        const char* other;
    } cases[] = {
        {"en", "English licence", "the other product's licence"},
        {"de", "Deutsche Lizenz", "the other product's licence"},
        {"fr", "English licence", "licence de l'autre"},
        {"de_CH", "Lizenz (CH)", "the other product's licence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        std::string text;
        ASSERT_TRUE(x.files.GetText(c.language, "licence.txt", &text));
        EXPECT_EQ(text, c.own);
        ASSERT_TRUE(otherRun.GetText(c.language, "licence.txt", &text));
        EXPECT_EQ(text, c.other);
    }
    std::string text;
    EXPECT_TRUE(x.files.GetText("en", "docs/guide.txt", &text));
    EXPECT_FALSE(otherRun.GetText("en", "docs/guide.txt", &text));
    EXPECT_EQ(LeftBeside(x.driverFolder), std::vector<std::string>{"locale-files"});
}

// A name longer than the file system takes is damage of the installer, not a folder that cannot
// be written: the packaging tool writes names the file system it ran on took.
TEST(LocalizedFiles, ANameLongerThanTheFileSystemTakesIsDamage)
{
    const std::string longName(300, 'n');
    const struct {
        const char* what;
        std::string tar;
    } cases[] = {
        {"a document", TarEntry("locale-files/en/", "") + TarEntry("locale-files/en/" + longName + ".txt", "x")},
        {"a folder", TarEntry("locale-files/en/" + longName + "/a.txt", "x")},
        {"a folder entry", TarEntry("locale-files/" + longName + "/", "")},
        {"a name of 256 bytes", TarEntry("locale-files/en/" + std::string(256, 'm'), "x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        archive::SetLogSink([&](const std::string& line) { lines.push_back(line); });
        Extracted x(Gzip(TarEntry("locale-files/en/licence.txt", "L") + c.tar + TarEnd()));
        archive::SetLogSink(nullptr);
        EXPECT_FALSE(x.ok);
        EXPECT_EQ(x.files.GetProblem(), CLocalizedFiles::Problem::Damaged);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("bytes the file system allows"), std::string::npos) << lines.back();
        EXPECT_TRUE(LeftBeside(x.driverFolder).empty());
    }
    // A name of 255 bytes is one the file system takes.
    Extracted fits(Gzip(TarEntry("locale-files/en/" + std::string(255, 'k'), "fits") + TarEnd()));
    EXPECT_TRUE(fits.ok) << fits.files.GetProblemText();
}
