// A target's journal as a later run finds it under the user's home: anything may have cut,
// damaged or edited it. Every journal the reader calls sound must hold what the undo relies on,
// checked here again by plain rules of its own: plain relative paths inside the package folder,
// work folders as direct children of it, kept copies inside a kept folder of a work folder named
// before them, originals outside every work folder.
#include "fuzz/Fuzz.h"
#include "records/TargetJournal.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool PlainRelative(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.back() == '/')
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string level = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A backslash is a character of a name here, as in the package's own names.
        if (level.empty() || level == "." || level == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool Below(const std::string& path, const std::string& folder)
{
    return folder.empty() || (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

void CheckSound(const JournalContents& journal)
{
    const std::string& package = journal.packageFolder;
    Require(package.empty() || PlainRelative(package));
    std::vector<std::string> work;
    for (const JournalEntry& entry : journal.entries) {
        Require(PlainRelative(entry.path));
        Require(entry.path == package || Below(entry.path, package));
        switch (entry.op) {
        case JournalOp::WorkFolder: {
            Require(Below(entry.path, package));
            const std::string name = package.empty() ? entry.path : entry.path.substr(package.size() + 1);
            Require(name.rfind("twk-work-dir-", 0) == 0 && name.find('/') == std::string::npos);
            work.push_back(entry.path);
            break;
        }
        case JournalOp::Kept: {
            Require(PlainRelative(entry.keptPath));
            bool inKept = false;
            for (const std::string& w : work) {
                inKept = inKept || Below(entry.keptPath, w + "/kept");
                Require(entry.path != w && !Below(entry.path, w));
            }
            Require(inKept && entry.path != package);
            break;
        }
        case JournalOp::KeptLevel: {
            bool inWork = false;
            for (const std::string& w : work)
                inWork = inWork || entry.path == w || Below(entry.path, w);
            Require(inWork);
            break;
        }
        case JournalOp::Folder:
        case JournalOp::File:
        case JournalOp::NotKept:
            break;
        default:
            std::abort();  // Commit and Undo are flags, never entries
        }
    }
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    const std::string header = CTargetJournal::FormatHeader(false, "shop", "/srv/site", "Shop", 1700000000);
    const std::string work = "W\tshop/twk-work-dir-7\n";
    return {header + work + "L\tshop/twk-work-dir-7/kept\nK\tshop/a.php\tshop/twk-work-dir-7/kept/a.php\n"
                            "F\tshop/a.php\nD\tshop/new\nN\tshop/a.php\nC\nU\n",
            header + "D\tshop\nF\tshop/index.php\nF\tshop/b.p",
            CTargetJournal::FormatHeader(true, "", "ftp://host/", "Shop", 1) +
                "W\ttwk-work-dir-3\nL\ttwk-work-dir-3/kept/css\nK\tcss/site.css\ttwk-work-dir-3/kept/css/site.css\n",
            header + "W\tshop\n", header + "W\tshop/a/twk-work-dir-7\nF\tshop/%25x\n", ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzz::WriteInput(data, size, "target.journal");
    for (bool withMade : {true, false}) {
        JournalContents read;
        std::string why;
        const CTargetJournal::ReadResult result = CTargetJournal::Read(file, &read, &why, withMade);
        if (result == CTargetJournal::ReadResult::Sound)
            CheckSound(read);
        else if (result == CTargetJournal::ReadResult::Damaged)
            Require(!why.empty());
    }
    return 0;
}
