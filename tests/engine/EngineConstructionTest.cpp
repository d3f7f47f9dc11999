// The engine's construction over fixture installation executables in a temporary driver
// folder: the log header, the purge of old logs, the archive format of section B, the
// settings file; and the engine's plain state operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <zlib.h>

#include "engine/Installer.h"
#include "fixtures/ManifestWriter.h"
#include "package/FileHelpers.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "package/TgzArchive.h"
#include "platform/ShellOpen.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/rig/Rig.h"

using namespace enginetest;
namespace fs = std::filesystem;

// Builds small installation executables from a manifest text, starts the engine on them and
// compares what it reports and leaves on disk with the input. Build lays out the launcher bytes,
// sections and trailer; Construct sets the driver path, reads the trailer through the locator and
// hands locator and package to a new engine. The tests then read the log files, the engine's
// getters and the files beside the driver. State tests skip all this and create the engine with
// null package and locator. When a test constructs twice, the earlier engine has to go first,
// because the locator and package it was given are replaced.
static ::testing::Environment* const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

namespace {

// Build turns this text into the manifest store, and the header test expects its values back in
// the log. Its licence text, "The licence.", differs on purpose from the document in section C,
// "English licence.", so a test can tell which of the two sources the engine used.
const char* const kManifest = R"(name "Velvet Shop"
product-version 2.0.1
packager-version "4.1 build 7"
package-folder shop
email maker@example.test
id 4242
entries 3
total-bytes 1234
encoded-files 1
all-binary 0
upload-as-archive yes
permissions-warning 0
use-server-permissions 1
licence licence.txt "text:The licence."
readme readme.txt "text:Read me."
default-language en
)";

// Binary mode keeps the bytes as they are, which matters for archives and for comparing whole
// logs. A file that cannot be opened gives an empty string and no error, so tests that look for
// text that must be absent also make sure that the log exists or holds something else.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Creates the parent folders first, so callers can name deep paths directly. An existing file is
// overwritten. The stream is a temporary that closes at the end of its statement, so the bytes are
// in the file before the next step, such as a tar run, reads it.
void Spit(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The run logs in the folder above the driver's.
std::vector<std::string> Logs(const DriverFolder& folder)
{
    std::vector<std::string> out;
    // The test rfind(prefix, 0) == 0 means "starts with". Folders match as well as files, which
    // lets the clean-up loops remove the folders one test plants at log names.
    for (const auto& e : fs::directory_iterator(folder.Root()))
        if (e.path().filename().string().rfind("VelmoraInstaller", 0) == 0)
            out.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no fixed order; sorting makes the result the same
    // on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// Each line of the log with its time stamp cut off.
std::vector<std::string> LogLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(Slurp(path));
    std::string line;
    while (std::getline(in, line)) {
        // A stamped line opens with a bracket, and the cut goes to just behind the first "] ".
        // Short lines and lines without a bracket stay whole, so continuation lines of a message
        // are still compared in full.
        if (line.size() > 22 && line[0] == '[')
            line = line.substr(line.find("] ") + 2);
        lines.push_back(line);
    }
    return lines;
}

// Describes one installation executable for Build. The defaults give a loadable manifest, an empty
// section B and a section C with one licence document, so a test sets just the part it is about.
struct Fixture {
    std::string manifest = kManifest;   // empty: no manifest (an empty section A)
    std::string sectionB;               // raw bytes; ignored when app is set
    bool app = false;                   // a small tar.gz application as section B
    bool docs = true;                   // section C with one document
    std::string licence = "English licence.\n";  // that document
    // Build writes to the same work folder each time, so two executables that must exist together
    // need different names; with the same name the second replaces the first.
    std::string name = "setup.bin";     // of the installation executable
};

class EngineConstruction : public ::testing::Test {
protected:
    // Writes the installation executable (launcher bytes, the three sections, the trailer of
    // four little-endian offsets) and returns its path.
    std::string Build(const Fixture& f)
    {
        const std::string work = folder.Root() + "/fixture";
        fs::create_directories(work);
        std::string a;
        if (!f.manifest.empty()) {
            const manifest::WriteResult written = manifest::WriteFromText(f.manifest, work, work + "/manifest.store");
            EXPECT_TRUE(written.ok) << written.error;
            a = Slurp(work + "/manifest.store");
        }
        // On the way in, packed is the room in the buffer; on return, compress2 has set it to the
        // bytes used, and the resize below cuts the buffer to that. With no manifest the input is
        // zero bytes long, which still gives a valid zlib stream, one that unpacks to nothing.
        uLongf packed = compressBound(a.size());
        std::string sectionA(packed, '\0');
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(sectionA.data()), &packed,
                            reinterpret_cast<const Bytef*>(a.data()), a.size(), 9),
                  Z_OK);
        sectionA.resize(packed);
        std::string sectionB = f.sectionB;
        if (f.app) {
            Spit(work + "/app/shop/index.php", "<?php echo 1;\n");
            // The -C option makes tar store names relative to the app folder, so the archive holds
            // shop/index.php. That top folder is the same as the package-folder of kManifest.
            EXPECT_EQ(rig::RunCommand({"tar", "--format=gnu", "-C", work + "/app", "-czf", work + "/b.tgz", "shop"}), 0);
            sectionB = Slurp(work + "/b.tgz");
        }
        std::string sectionC;
        if (f.docs) {
            Spit(work + "/docs/locale-files/en/licence.txt", f.licence);
            EXPECT_EQ(rig::RunCommand({"tar", "--format=gnu", "-C", work + "/docs", "-czf", work + "/c.tgz",
                                       "locale-files"}),
                      0);
            sectionC = Slurp(work + "/c.tgz");
        } else {
            // Readable text instead of a tar.gz gives a section C that has a size and a position
            // but cannot be unpacked.
            sectionC = "this is not a gzip stream";
        }
        const std::string launcher(64, 'L');
        std::string file = launcher + sectionA + sectionB + sectionC;
        // The offsets are absolute positions in the file, and the first two both hold the
        // launcher's length. With a section A of 300 bytes and a section B of 8, the trailer is
        // 64, 64, 364, 372. Section C starts at the last of them and runs up to the trailer.
        const uint32_t trailer[4] = {
            static_cast<uint32_t>(launcher.size()), static_cast<uint32_t>(launcher.size()),
            static_cast<uint32_t>(launcher.size() + sectionA.size()),
            static_cast<uint32_t>(launcher.size() + sectionA.size() + sectionB.size())};
        // Shifting the bytes out one at a time gives little-endian order whatever the machine's
        // own order is. An offset of 364, which is 0x16C, is written as 6C 01 00 00.
        for (uint32_t v : trailer)
            for (int i = 0; i < 4; ++i)
                file += static_cast<char>((v >> (8 * i)) & 0xFF);
        Spit(work + "/" + f.name, file);
        return work + "/" + f.name;
    }

    // Builds the engine the way the start-up does.
    void Construct(const std::string& installer, const std::string& settingsFile = "")
    {
        // The driver path is program-wide state behind a returned reference, so it is set before
        // anything is built that may read it.
        GetDriverPath() = folder.DriverPath();
        // Assigning here destroys the locator, and soon the package, of an earlier Construct in
        // the same test. An engine from that call was given plain pointers to both, so a test
        // resets it before it calls Construct again.
        locator = std::make_unique<CPackageLocator>(installer);
        // ASSERT_TRUE returns from the function on failure and therefore needs a void one. That is
        // why Construct returns nothing and leaves its results in the members.
        ASSERT_TRUE(locator->ReadTrailer());
        package = std::make_unique<CPackage>();
        // "3" and "14" are joined by the engine into the stub version, which the header test
        // expects as 3.14.
        engine = std::make_unique<CInstaller>(package.get(), locator.get(), folder.DriverPath().c_str(),
                                              installer.c_str(), "3", "14", settingsFile);
    }

    // Members are destroyed in reverse order: the engine goes first, then the package and the
    // locator it points to, and the driver folder last. Moving the engine above them would leave
    // it with dangling pointers during its own destruction.
    DriverFolder folder;
    std::unique_ptr<CPackageLocator> locator;
    std::unique_ptr<CPackage> package;
    std::unique_ptr<CInstaller> engine;
};

}  // namespace

TEST_F(EngineConstruction, WritesTheLogHeaderFromTheManifest)
{
    Fixture f;
    f.app = true;
    Construct(Build(f));
    const auto logs = Logs(folder);
    ASSERT_EQ(logs.size(), 1u);
    int stamp = 0;
    ASSERT_EQ(std::sscanf(logs[0].c_str(), "VelmoraInstallerLog_%i.txt", &stamp), 1);
    // The number in the log's name is the time in seconds at which the run began. Five seconds of
    // leeway cover the time between construction and this check.
    EXPECT_LE(std::abs(stamp - static_cast<int>(std::time(nullptr))), 5);
    const auto lines = LogLines(folder.Root() + "/" + logs[0]);
    // Traced from kManifest: encoded-files 1 gives "yes", all-binary 0 gives "no", and entries 3
    // with total-bytes 1234 share one line. The count of tabs is part of the comparison, so a
    // change to the alignment in the log has to be made here too.
    const std::vector<std::string> header = {
        "Package name:\t\tVelvet Shop",
        "Tarnwick version:\t4.1 build 7",
        "Driver version:\t\t3.0.5 (SSL support enabled)",
        "Stub version:\t\t3.14",
        "Product version:\t2.0.1",
        "Arch pack folder name:\tshop",
        "Package info:\t\t3 items, 1234 bytes",
        "Encoded files:\t\tyes",
        "All binary:\t\tno",
        "Upload as archive:\tyes",
        "Enable perms warning:\tno",
        "Use server perms:\tyes",
        "ID:\t\t\t4242",
    };
    // The manifest loader may log lines of its own before the header.
    auto at = std::find(lines.begin(), lines.end(), header[0]);
    // Stops the test before the loop below would read past the end; the whole log is printed to
    // show what was written instead.
    ASSERT_NE(at, lines.end()) << Slurp(folder.Root() + "/" + logs[0]);
    // Both positions move together, so the header lines must follow each other in exactly this
    // order with nothing between them.
    for (size_t i = 0; i < header.size(); ++i, ++at) {
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(*at, header[i]);
    }
    EXPECT_EQ(engine->GetPackageFormat(), CInstaller::kFormatTarGz);
    EXPECT_EQ(engine->GetPackageFolder(), "shop");
    EXPECT_TRUE(engine->IsHTTPEnabled());  // encoded files need the web server
    EXPECT_EQ(engine->GetDialogTitle(), "Velvet Shop Setup");
    EXPECT_EQ(engine->GetDriverFolder(), wxString(folder.Bin() + "/"));
}

TEST_F(EngineConstruction, DetectsTheArchiveFormatOfSectionB)
{
    // The first case is built with its length, 8, because a plain literal would end at its zero
    // byte. What follows the signatures is no valid archive data, so the format has to come from
    // the leading bytes alone. "P" and the empty section are shorter than a signature and must
    // give the unknown format instead of a read beyond the section.
    struct Case {
        std::string bytes;
        int format;
    } cases[] = {
        {std::string("\x1f\x8b\x08\x00rest", 8), CInstaller::kFormatTarGz},
        {"PK\x03\x04rest", CInstaller::kFormatZip},
        {"neither", CInstaller::kFormatUnknown},
        {"P", CInstaller::kFormatUnknown},
        {"", CInstaller::kFormatUnknown},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.sectionB = c.bytes;
        Construct(Build(f));
        EXPECT_EQ(engine->GetPackageFormat(), c.format) << "section B of " << c.bytes.size() << " bytes";
        // The next Construct replaces the locator and the package, so the engine that points to
        // them must be gone by then.
        engine.reset();
    }
}

TEST_F(EngineConstruction, WithoutSectionCTheManifestIsNotLoadedAndNoHeaderWritten)
{
    Fixture f;
    f.app = true;
    const std::string installer = Build(f);
    // Section C cannot be opened while another tar.gz reader is open.
    tgz_archive other;
    CPackageLocator layout(installer);
    ASSERT_TRUE(layout.ReadTrailer());
    // The second reader is held open across Construct, which makes the engine's attempt on section
    // C fail. It is opened on section B, a real tar.gz here, because opening anything else would
    // fail itself. The separate layout locator supplies the position and size.
    ASSERT_TRUE(other.OpenSection(installer.c_str(), layout.GetSectionBPosition(), layout.GetSectionBSize()));
    Construct(installer);
    other.Close();
    // The fixture does hold a tar.gz in section B, so the unknown format shows that the engine
    // gave up before looking at it. The web server counts as enabled even though no manifest has
    // been read.
    EXPECT_EQ(engine->GetPackageFormat(), CInstaller::kFormatUnknown);
    EXPECT_TRUE(engine->GetPackageFolder().empty());
    EXPECT_TRUE(engine->IsHTTPEnabled());
    const auto logs = Logs(folder);
    // The log is still created when loading fails; what must be missing is the header.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(Slurp(folder.Root() + "/" + logs[0]).find("Package name:"), std::string::npos);
}

// Two drivers started within one second (a double click) name their logs alike: each keeps a
// whole log of its own, and reads its own when it shows or sends it. A folder planted at the
// log's name is left alone and the run logs under the next name, saying so.
TEST_F(EngineConstruction, TwoRunsInOneSecondEachKeepAWholeLogOfTheirOwn)
{
    Fixture f;
    f.app = true;
    const std::string installer = Build(f);
    // The two engines must start within the same second of the clock, which a test cannot force.
    // It tries up to five times and leaves the loop through the return at its end after the first
    // attempt that succeeds.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Logs of an earlier attempt would disturb the count of two and could take the names
        // expected below.
        for (const std::string& name : Logs(folder))
            fs::remove_all(folder.Root() + "/" + name);
        const std::time_t started = std::time(nullptr);
        Construct(installer);
        CPackageLocator otherLocator(installer);
        ASSERT_TRUE(otherLocator.ReadTrailer());
        CPackage otherPackage;
        auto other = std::make_unique<CInstaller>(&otherPackage, &otherLocator, folder.DriverPath().c_str(),
                                                  installer.c_str(), "3", "14", "");
        // The time was read before the first engine was built. If it is still the same after the
        // second, both constructions fell into that second and both names are built on the value
        // of started.
        if (std::time(nullptr) != started) {
            other.reset();
            engine.reset();
            continue;  // the second changed between the two: try again
        }
        engine->Log("first run\n");
        other->Log("second run\n");
        const std::vector<std::string> logs = Logs(folder);
        ASSERT_EQ(logs.size(), 2u);
        // For a start at second 1000 the first run logs to VelmoraInstallerLog_1000.txt, and the
        // second, finding that name taken, to VelmoraInstallerLog_1000_2.txt.
        const std::string base = "VelmoraInstallerLog_" + std::to_string(static_cast<long>(started));
        EXPECT_EQ(fs::path(ToUtf8(engine->GetRunLog()->GetPath())).filename().string(), base + ".txt");
        EXPECT_EQ(fs::path(ToUtf8(other->GetRunLog()->GetPath())).filename().string(), base + "_2.txt");
        for (CInstaller* run : {engine.get(), other.get()}) {
            const std::string own = run == engine.get() ? "first run" : "second run";
            const std::string stranger = run == engine.get() ? "second run" : "first run";
            wxString text;
            ASSERT_TRUE(run->GetRunLog()->ReadAll(&text));
            const std::string bytes = ToUtf8(text);
            // ReadAll must give exactly the bytes of the run's own file. With the checks below
            // this shows that neither run wrote into, or reads from, the log of the other.
            EXPECT_EQ(bytes, Slurp(ToUtf8(run->GetRunLog()->GetPath())));
            EXPECT_NE(bytes.find("Package name:\t\tVelvet Shop"), std::string::npos) << bytes;
            EXPECT_NE(bytes.find(own), std::string::npos);
            EXPECT_EQ(bytes.find(stranger), std::string::npos);
        }
        other.reset();
        engine.reset();

        // A folder where the log would go, for this second and the next few.
        for (const std::string& name : Logs(folder))
            fs::remove_all(folder.Root() + "/" + name);
        // The clock may move on before the engine picks its name, so three seconds in a row are
        // blocked: from 1000 on, the names for 1000, 1001 and 1002. Whichever of them the run
        // meets, it has to fall back to the name ending in _2.
        const long now = static_cast<long>(std::time(nullptr));
        for (long t = now; t < now + 3; ++t)
            fs::create_directories(folder.Root() + "/VelmoraInstallerLog_" + std::to_string(t) + ".txt");
        Construct(installer);
        const std::string path = ToUtf8(engine->GetRunLog()->GetPath());
        EXPECT_NE(path.find("_2.txt"), std::string::npos) << path;
        const std::string text = Slurp(path);
        EXPECT_NE(text.find(" is taken by a folder; this run logs to " + path + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Package name:"), std::string::npos);
        return;
    }
    // Reached when all five attempts saw the second change between the two constructions.
    FAIL() << "no two runs started within one second";
}

TEST_F(EngineConstruction, PurgesLogsOlderThanADayAndKeepsFreshOnes)
{
    const long now = static_cast<long>(std::time(nullptr));
    // A day has 86400 seconds, and 100 more keep the case clear of the limit: at time 1000000 the
    // name carries 913500. The file itself is written just now, so its age must be judged by the
    // number in the name and not by the file's own time.
    const std::string old = "VelmoraInstallerLog_" + std::to_string(now - 86400 - 100) + ".txt";
    const std::string fresh = "VelmoraInstallerLog_" + std::to_string(now - 60) + ".txt";
    Spit(folder.Root() + "/" + old, "old\n");
    Spit(folder.Root() + "/" + fresh, "fresh\n");
    // This name has the common prefix but no number, and the purge is expected to remove it like
    // an old log. The unrelated file lacks the prefix and must stay.
    Spit(folder.Root() + "/VelmoraInstallerNotes.txt", "no number\n");
    Spit(folder.Root() + "/unrelated.txt", "stays\n");
    Fixture f;
    f.app = true;
    Construct(Build(f));
    EXPECT_FALSE(fs::exists(folder.Root() + "/" + old));
    EXPECT_TRUE(fs::exists(folder.Root() + "/" + fresh));
    EXPECT_FALSE(fs::exists(folder.Root() + "/VelmoraInstallerNotes.txt"));
    EXPECT_TRUE(fs::exists(folder.Root() + "/unrelated.txt"));
    EXPECT_EQ(Logs(folder).size(), 2u);  // the fresh one and this run's

    // A folder without logs: nothing found, nothing changes.
    const std::string empty = folder.Root() + "/empty/";
    fs::create_directories(empty);
    // The result tells whether logs were found, not whether any were deleted. The empty folder
    // gives false, while the folder above gives true in the next call although the two logs left
    // there are both too young to be removed.
    EXPECT_FALSE(engine->PurgeOldLogs(empty));
    EXPECT_TRUE(engine->PurgeOldLogs(wxString(folder.Root() + "/")));
}

TEST_F(EngineConstruction, ReadsAndDeletesTheSettingsFileBeforeTheLogOpens)
{
    const std::string settings = folder.Root() + "/settings.txt";
    // Each line is a key, a blank and a value. Blanks around the value are trimmed, the last of
    // several ftp-dir lines wins, and a line without a value is skipped. The final line has no
    // line end and still counts. Its value holds two backslashes in a row, which become one slash,
    // and a closing slash is added: /srv/site/.
    Spit(settings,
         "ftp-host ftp.example.test\n"
         "ftp-user  bob \n"
         "FTP-DIR /ignored\n"
         "ftp-dir www/old\n"
         "ftp-dir www/shop\n"
         "novalue\n"
         "\n"
         "http-url http://www.example.test/\n"
         "local-dir /srv\\\\site");
    Fixture f;
    f.app = true;
    Construct(Build(f), settings);
    EXPECT_FALSE(fs::exists(settings));
    EXPECT_EQ(engine->GetFTPHost(), "ftp.example.test");
    EXPECT_EQ(engine->GetFTPUser(), "bob");
    EXPECT_EQ(engine->GetFTPFolder(), "www/shop");
    EXPECT_EQ(engine->GetHTTPURL(), "http://www.example.test/");
    EXPECT_EQ(engine->GetLocalFolder(), "/srv/site/");  // kept as the local folder page keeps it
    EXPECT_TRUE(engine->GetFTPPassword().empty());
    const auto logs = Logs(folder);
    ASSERT_EQ(logs.size(), 1u);
    // The log must not show the host that came from the settings file.
    EXPECT_EQ(Slurp(folder.Root() + "/" + logs[0]).find("ftp.example.test"), std::string::npos);
}

TEST(EngineSettingsFile, ClearsAPasswordSetBeforeAndSplitsLongLines)
{
    DriverFolder folder;
    // The plain state operations work without a package or a locator, so both are null here.
    CInstaller engine(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
    engine.SetFTPAccount("h", "d", "u", "secret");
    const std::string path = folder.Root() + "/s.txt";
    // The line has 1508 characters, 8 for "ftp-dir " and 1500 for the value. A piece of 1023 holds
    // the key and 1015 of the x characters; the other 485 form a second piece with no blank in it,
    // which counts as a line without a value.
    Spit(path, "ftp-dir " + std::string(1500, 'x') + "\n");
    EXPECT_TRUE(engine.ReadSettingsFile(path));
    EXPECT_TRUE(engine.GetFTPPassword().empty());
    // The first 1023 characters form one line; the rest, without a blank, is ignored.
    EXPECT_EQ(engine.GetFTPFolder(), wxString(std::string(1023 - 8, 'x')));
    EXPECT_FALSE(fs::exists(path));

    // A file that cannot be opened changes nothing.
    engine.SetFTPAccount("h", "d", "u", "secret");
    // An unreadable file must be noticed before the password is cleared, otherwise a wrong path
    // would cost the user the account already entered.
    EXPECT_FALSE(engine.ReadSettingsFile(folder.Root() + "/missing.txt"));
    EXPECT_EQ(engine.GetFTPPassword(), "secret");
    EXPECT_EQ(engine.GetFTPHost(), "h");
}

TEST(EngineState, CreatedPathsKeepTheirRules)
{
    DriverFolder folder;
    CInstaller engine(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
    engine.SetFTPAccount("ftp.one", "www", "u", "p");
    engine.RegisterCreatedFolder("shop", false);
    // Just the password differs, and it does not count when two places are compared. The second
    // registration therefore replaces the first entry, and its snapshot holds p2.
    engine.SetFTPAccount("ftp.one", "www", "u", "p2");
    engine.RegisterCreatedFolder("shop", true);  // the same place: replaces, with the newer snapshot and flag
    ASSERT_EQ(engine.GetCreatedFolders().size(), 1u);
    EXPECT_TRUE(engine.GetCreatedFolders()[0].deleteOnTidy);
    EXPECT_TRUE(engine.GetCreatedFolders()[0].isFolder);
    EXPECT_EQ(engine.GetCreatedFolders()[0].target.GetFTPPassword(), "p2");
    // The same path on another account is another folder: the entry of the first one stays.
    engine.SetFTPAccount("ftp.two", "www", "u", "p");
    engine.RegisterCreatedFolder("shop", false);
    ASSERT_EQ(engine.GetCreatedFolders().size(), 2u);
    EXPECT_EQ(engine.GetCreatedFolders()[0].target.GetFTPHost(), "ftp.one");
    EXPECT_EQ(engine.GetCreatedFolders()[1].target.GetFTPHost(), "ftp.two");
    EXPECT_TRUE(engine.ForgetCreatedFolder("shop"));  // the current account's
    ASSERT_EQ(engine.GetCreatedFolders().size(), 1u);
    EXPECT_EQ(engine.GetCreatedFolders()[0].target.GetFTPHost(), "ftp.one");

    // Files follow the opposite rule from folders: the first registration stays, the second
    // returns false, and its flag is dropped. The flag checked below is therefore still true.
    EXPECT_TRUE(engine.RegisterCreatedFile("shop/a.php", true));
    EXPECT_FALSE(engine.RegisterCreatedFile("shop/a.php", false));  // keeps the first
    ASSERT_EQ(engine.GetCreatedFiles().size(), 1u);
    EXPECT_TRUE(engine.GetCreatedFiles()[0].deleteOnTidy);
    EXPECT_FALSE(engine.GetCreatedFiles()[0].isFolder);
    EXPECT_TRUE(engine.ForgetCreatedFile("shop/a.php"));
    EXPECT_FALSE(engine.ForgetCreatedFile("shop/a.php"));
}

TEST(EngineState, WorkFolderNamesAndServerWorkDir)
{
    DriverFolder folder;
    CInstaller engine(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
    std::set<wxString> names;
    for (int i = 0; i < 20; ++i) {
        engine.NewWorkDirName();
        const wxString name = engine.GetWorkDirName();
        long number = 0;
        ASSERT_TRUE(name.StartsWith("twk-work-dir-"));
        // The prefix "twk-work-dir-" has 13 characters, so Mid(13) is the number alone.
        ASSERT_TRUE(name.Mid(13).ToLong(&number)) << name;
        EXPECT_GT(number, 0);
        names.insert(name);
    }
    // The numbers are drawn anew each time and may repeat by chance, so up to four repeats among
    // the 20 names are accepted.
    EXPECT_GT(names.size(), 15u) << "work folder names repeat";

    engine.SetWorkDirName("twk-work-dir-7");
    EXPECT_EQ(engine.GetServerWorkDir(false), "twk-work-dir-7");  // no package folder, no "/"
    engine.SetPackageFolder("my shop");
    EXPECT_EQ(engine.GetServerWorkDir(false), "my shop/twk-work-dir-7");
    // True asks for the form used in web addresses, where the blank of "my shop" becomes %20. The
    // slash between the two parts stays as it is.
    EXPECT_EQ(engine.GetServerWorkDir(true), "my%20shop/twk-work-dir-7");
    EXPECT_EQ(engine.GetModeTestDir(), "my shop/twk-work-dir-7/modetestdir");
    // With no work folder name the whole path is empty. Returning "my shop/" instead would point
    // callers at the package folder itself.
    engine.SetWorkDirName("");
    EXPECT_TRUE(engine.GetServerWorkDir(true).empty());
}

TEST(EngineState, ServerCapsResetAndStoredTarget)
{
    DriverFolder folder;
    CInstaller engine(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
    // This is a copy; the changes below reach the engine through SetServerCaps.
    ServerCaps caps = engine.GetServerCaps();
    EXPECT_STREQ(caps.fileMode, "644");
    EXPECT_STREQ(caps.folderMode, "755");
    caps.gzip = true;
    ServerCaps::SetText(caps.fileMode, "600");
    engine.SetServerCaps(caps);
    EXPECT_TRUE(engine.GetServerCaps().gzip);
    engine.ResetServerCaps();
    EXPECT_FALSE(engine.GetServerCaps().gzip);
    EXPECT_STREQ(engine.GetServerCaps().fileMode, "644");

    EXPECT_EQ(engine.GetHTTPURL(), "http://");
    EXPECT_EQ(engine.GetFTPPort(), 21);
    engine.SetFTPAccount("h", "d", "u", "secret");
    engine.SetHTTPLogin("web", "pw");
    TargetSnapshot stored;
    stored.remote = false;
    stored.useWebServer = false;
    stored.ftpHost = "other";
    stored.ftpFolder = "www";
    stored.ftpUser = "alice";
    // The snapshot carries a password, but settings made from it must not hand it on. The engine
    // keeps "secret", and likewise the web login set above, while host, user, port and folders are
    // taken over.
    stored.ftpPassword = "never-taken";
    stored.ftpPort = 2121;
    stored.packageFolder = "pkg";
    stored.httpURL = "http://w/";
    stored.localFolder = "/l";
    engine.SetTargetSettings(TargetSettings(stored));
    EXPECT_EQ(engine.GetFTPHost(), "other");
    EXPECT_EQ(engine.GetFTPUser(), "alice");
    EXPECT_EQ(engine.GetFTPPort(), 2121);
    EXPECT_EQ(engine.GetFTPPassword(), "secret");
    EXPECT_EQ(engine.GetHTTPUser(), "web");
    EXPECT_FALSE(engine.IsRemoteInstall());
    EXPECT_FALSE(engine.IsHTTPEnabled());
    EXPECT_EQ(engine.GetPackageFolder(), "pkg");
    EXPECT_EQ(CInstaller::YesNo(true), "yes");
    EXPECT_EQ(CInstaller::YesNo(false), "no");
}

TEST_F(EngineConstruction, DocumentsComeFromTheLanguageFolderElseTheManifest)
{
    Fixture f;
    f.app = true;
    Construct(Build(f));
    // Section C has a copy in the language folder, and it wins over the "The licence." of the
    // manifest. The readme has no such copy, so the manifest's own text is used.
    EXPECT_EQ(engine->GetLicenseText(), "English licence.\n");
    EXPECT_EQ(engine->GetReadmeText(), "Read me.");  // no localized copy
    EXPECT_TRUE(engine->GetIntroFileText().empty());  // no name
    // A document without a name counts as absent, even when it has content.
    PackageFile unnamed;
    unnamed.content = "ignored";
    EXPECT_TRUE(engine->GetLocalizedText(unnamed).empty());
}

// Two runs from one driver folder on two installers, the second built while the first is up:
// each shows the name and the documents of its own installer, and logs its own name, though the
// files beside the driver are the second's by then.
TEST_F(EngineConstruction, TwoRunsFromOneDriverFolderEachShowTheirOwnPackage)
{
    Fixture first;
    first.app = true;
    const std::string firstInstaller = Build(first);
    Fixture second;
    second.app = true;
    // This manifest leaves out the readme and the version, and its licence text again differs from
    // the document in section C.
    second.manifest = "name \"Beta Forum\"\nlicence licence.txt \"text:Beta's own.\"\ndefault-language en\n";
    second.licence = "Beta Forum licence.\n";
    second.name = "beta.bin";
    const std::string secondInstaller = Build(second);

    Construct(firstInstaller);
    CPackageLocator otherLocator(secondInstaller);
    ASSERT_TRUE(otherLocator.ReadTrailer());
    CPackage otherPackage;
    auto other = std::make_unique<CInstaller>(&otherPackage, &otherLocator, folder.DriverPath().c_str(),
                                              secondInstaller.c_str(), "3", "14", "");
    // Confirms that the second run has replaced the file beside the driver. The checks that follow
    // mean something because of this: the first engine cannot get its own licence from that file
    // any more.
    EXPECT_EQ(Slurp(folder.Bin() + "/locale-files/en/licence.txt"), "Beta Forum licence.\n");
    EXPECT_EQ(engine->GetDialogTitle(), "Velvet Shop Setup");
    EXPECT_EQ(engine->GetLicenseText(), "English licence.\n");
    EXPECT_EQ(engine->GetReadmeText(), "Read me.");
    EXPECT_EQ(other->GetDialogTitle(), "Beta Forum Setup");
    EXPECT_EQ(other->GetLicenseText(), "Beta Forum licence.\n");
    const std::string firstLog = Slurp(ToUtf8(engine->GetRunLog()->GetPath()));
    EXPECT_NE(firstLog.find("Package name:\t\tVelvet Shop\n"), std::string::npos) << firstLog;
    EXPECT_EQ(firstLog.find("Beta Forum"), std::string::npos) << firstLog;
    other.reset();
}

TEST_F(EngineConstruction, ShowIntroFileWritesTheNotesBesideTheDriverAndOpensThem)
{
    Fixture f;
    f.app = true;
    Construct(Build(f));
    std::vector<std::string> opened;
    // The recorder replaces the real opener, so no program is started. It refers to the local
    // list, so the previous opener has to be put back before the test ends.
    const shell::Opener previous = shell::SetOpener([&](const std::string& target) { opened.push_back(target); });

    EXPECT_FALSE(engine->ShowIntroFile());  // no installation-notes file
    package->introFile.name = "http://notes.example.test/shop.html";
    EXPECT_TRUE(engine->ShowIntroFile());
    package->introFile.name = "notes.txt";
    package->introFile.content = "Before you start: back up.";
    // A link left at the name is replaced, never written through.
    const std::string other = folder.Root() + "/other.txt";
    { std::ofstream(other) << "someone else's"; }
    fs::create_symlink(other, folder.Bin() + "/notes.txt");
    EXPECT_TRUE(engine->ShowIntroFile());
    EXPECT_EQ(Slurp(other), "someone else's");
    EXPECT_FALSE(fs::is_symlink(folder.Bin() + "/notes.txt"));
    // A name from the package may not leave the driver's folder.
    package->introFile.name = "../escaped.txt";
    // The name would lead one folder up, so the call fails before anything is written or opened;
    // the checks below find two opened targets and no such file.
    EXPECT_FALSE(engine->ShowIntroFile());
    shell::SetOpener(previous);

    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "http://notes.example.test/shop.html");
    EXPECT_EQ(opened[1], folder.Bin() + "/notes.txt");
    EXPECT_EQ(Slurp(folder.Bin() + "/notes.txt"), "Before you start: back up.");
    EXPECT_FALSE(fs::exists(folder.Root() + "/escaped.txt"));
}
