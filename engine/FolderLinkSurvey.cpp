/*
 * Finds links standing where the package has folders, and words them for the user and the log. The
 * local and the remote survey each give the shared walk a function that classifies one folder; the
 * walk decides which folders are worth asking about and records the answers. Links, their count
 * and the completeness flag build up in the object, so a survey has to run before the texts are
 * read, and a second survey would add to the first one's results.
 */
#include "engine/FolderLinkSurvey.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/intl.h>

#include "platform/Utf8.h"
#include "transfer/FTPListing.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferResult.h"

namespace {

// The " -> where" that follows a link's name on its listing line, up to the line's end.
std::string ListedLinkTarget(const std::string& listing, const FTPListLine& line)
{
    // The offset is a difference of pointers, so line must have been parsed from this very string,
    // not from a copy. For "plugins -> /mnt/p" it lands just after "plugins", and the result is
    // "/mnt/p".
    const size_t at = static_cast<size_t>(line.name - listing.data()) + static_cast<size_t>(line.nameLength);
    if (listing.compare(at, 4, " -> ") != 0)
        return std::string();
    const size_t from = at + 4;
    size_t end = listing.find_first_of("\r\n", from);
    if (end == std::string::npos)
        end = listing.size();
    // A name that long is no real link's: shown cut, it still says where it leads.
    constexpr size_t kLongest = 1024;
    return listing.substr(from, std::min(end - from, kLongest));
}

}  // namespace

// The folder list is held by reference: the caller's vector must outlive this object and stay
// unchanged. The package folder's name is copied.
CFolderLinkSurvey::CFolderLinkSurvey(const std::string& folder, const std::vector<std::string>& packageFolders)
    : packageFolder(folder), folders(packageFolders)
{
}

void CFolderLinkSurvey::Found(const std::string& path, const std::string& target)
{
    // Every link is counted, but only the first kShown are stored. With seven links, five are kept
    // and the count is 7.
    ++count;
    if (shown.size() < kShown)
        shown.push_back(FolderLink{path, target});
}

void CFolderLinkSurvey::Walk(
    const std::function<Level(const std::string& parent, const std::string& path, std::string& target)>& look)
{
    const std::string root = packageFolder;
    // With root "wp", "a/b" becomes "wp/a/b"; without a root it stays "a/b".
    auto inTarget = [&](const std::string& relative) { return root.empty() ? relative : root + "/" + relative; };
    // What each level looked at turned out to be. The folders come sorted, so a folder's parent
    // (a prefix of it) has been seen to before it.
    std::unordered_map<std::string, Level> seen;
    for (const std::string& folder : folders) {
        const size_t slash = folder.rfind('/');
        if (slash != std::string::npos) {
            const auto parent = seen.find(folder.substr(0, slash));
            // A skipped folder is not entered in seen, so the skipping passes down: if "a" is a
            // link, "a/b" is skipped, and "a/b/c" then finds no parent. A folder without a slash
            // is looked at without any check of the package folder itself.
            if (parent == seen.end() || parent->second != Level::Folder)
                continue;
        }
        const std::string parent = slash == std::string::npos ? root : inTarget(folder.substr(0, slash));
        std::string target;
        const Level level = look(parent, inTarget(folder), target);
        seen[folder] = level;
        // An unknown level makes the survey incomplete and, not being a folder, also hides
        // everything below it.
        if (level == Level::Link)
            Found(inTarget(folder), target);
        else if (level == Level::Unknown)
            complete = false;
    }
}

void CFolderLinkSurvey::SurveyLocal(const std::string& base)
{
    Walk([&](const std::string&, const std::string& path, std::string& target) {
        struct stat st{};
        // These two errors prove that nothing is there. Another one, such as a refused permission,
        // proves nothing, so the level stays unknown.
        if (::lstat((base + path).c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR ? Level::Missing : Level::Unknown;
        if (S_ISDIR(st.st_mode))
            return Level::Folder;
        // A plain file in the way is no link and has nothing below it, so it is treated like a
        // missing level.
        if (!S_ISLNK(st.st_mode))
            return Level::Missing;
        char buffer[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. If
        // the call fails, the link is still reported, with an empty target.
        const ssize_t length = ::readlink((base + path).c_str(), buffer, sizeof buffer);
        target = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
        return Level::Link;
    });
}

bool CFolderLinkSurvey::SurveyRemote(CTransferClient& client, const std::string& url,
                                     const std::function<bool()>& keepGoing)
{
    struct Entry {
        char type = 0;
        std::string target;
    };
    // Each folder's entries, listed once; a folder that could not be listed maps to null.
    std::unordered_map<std::string, std::unique_ptr<std::unordered_map<std::string, Entry>>> listed;
    int listings = 0;
    bool stopped = false;
    Walk([&](const std::string& parent, const std::string& path, std::string& target) {
        // After a stop the walk still runs through the remaining folders, but no listing is made
        // and keepGoing is not asked again.
        if (stopped)
            return Level::Unknown;
        auto known = listed.find(parent);
        if (known == listed.end()) {
            // The bound stops new listings only; parents already in the map still answer.
            if (listings >= kMaxListings)
                return Level::Unknown;
            if (keepGoing && !keepGoing()) {
                stopped = true;
                return Level::Unknown;
            }
            // Counted before the request, so failed listings use up the bound too.
            ++listings;
            std::string listing;
            std::unique_ptr<std::unordered_map<std::string, Entry>> entries;
            const std::string address = parent.empty() ? url : url + parent + "/";
            if (client.ListWithDotFiles(address, listing, 60, client.KeptHandleIfOpen()) == kTransferOk) {
                entries = std::make_unique<std::unordered_map<std::string, Entry>>();
                // Only the package's folders are kept of a listing: what is held stays within
                // the package's size, however much the server lists.
                std::string inPackage;  // the parent relative to the package folder, with its "/"
                // With package folder "wp", the parent "wp" gives "" and "wp/a" gives "a/", so an
                // entry "b" there is looked up as "a/b", the form the package's list uses.
                if (packageFolder.empty())
                    inPackage = parent.empty() ? std::string() : parent + "/";
                else if (parent.size() > packageFolder.size())
                    inPackage = parent.substr(packageFolder.size() + 1) + "/";
                ForEachListLine(listing, [&](const FTPListLine& line) {
                    const std::string name(line.name, static_cast<size_t>(line.nameLength));
                    // The binary search relies on the list being sorted by plain string order, as
                    // the walk does for parents.
                    if (!std::binary_search(folders.begin(), folders.end(), inPackage + name))
                        return;
                    Entry entry;
                    // When the listing line gives no type character, the parser's guess decides
                    // between folder and file.
                    entry.type = line.typeCharacter != 0 ? line.typeCharacter : (line.mayBeFolder ? 'd' : '-');
                    if (entry.type == 'l')
                        entry.target = ListedLinkTarget(listing, line);
                    (*entries)[name] = std::move(entry);
                });
            }
            // A failed listing is stored as null, so its other folders become unknown without
            // asking the server again.
            known = listed.emplace(parent, std::move(entries)).first;
        }
        if (!known->second)
            return Level::Unknown;
        const size_t slash = path.rfind('/');
        // Entries are keyed by their bare name within the parent: "wp/a/b" is looked up as "b".
        const auto entry = known->second->find(slash == std::string::npos ? path : path.substr(slash + 1));
        // The listing succeeded and lacks the name, so the folder is known to be missing, not
        // unknown.
        if (entry == known->second->end())
            return Level::Missing;
        if (entry->second.type == 'l') {
            target = entry->second.target;
            return Level::Link;
        }
        return entry->second.type == 'd' ? Level::Folder : Level::Missing;
    });
    // Only a stop gives false. A refused listing or the bound still returns true and shows in
    // Complete() instead.
    return !stopped;
}

wxString CFolderLinkSurvey::QuestionText() const
{
    wxString list;
    for (const FolderLink& link : shown)
        // In words, not an arrow: a box's window system may break a line between "-" and ">".
        list += wxString::Format(_("    %s, a link to '%s'\n"), FromUtf8(link.path), FromUtf8(link.target));
    // With seven links found and five shown, this adds "and 2 more". The cast is needed because %i
    // expects an int, not a size_t.
    if (count > shown.size())
        list += wxString::Format(_("    and %i more\n"), static_cast<int>(count - shown.size()));
    return _("The install folder holds links where this package has folders:\n\n") + list + "\n" +
           _("The installer never writes through a link: what a link points to is never touched.\n\n") +
           _("Yes: move each link aside, as it is, and install the package's folder in its place. If the "
             "installation is undone, each link is put back; once it has finished, the links moved aside are "
             "removed.\n"
             "No: stop here. Nothing has been changed.");
}

wxString CFolderLinkSurvey::LogText() const
{
    // Left untranslated, unlike the question. The number covers all links, while the lines below
    // name only the stored ones.
    wxString text = wxString::Format("Links where the package has folders: %i\n", static_cast<int>(count));
    for (const FolderLink& link : shown)
        text += "  " + FromUtf8(link.path) + " -> " + FromUtf8(link.target) + "\n";
    return text;
}
