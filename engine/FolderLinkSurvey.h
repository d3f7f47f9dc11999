#pragma once
// Looks for links on the install target where the package has a folder: a level of the site
// inside the package folder (say wp-content/plugins) that is a link to a folder elsewhere, as
// users make when they move part of a site to another disk. The installer never writes through
// such a link; the setup check asks the user, before anything at the target changes, whether to
// stop or to keep each link aside as an original (moved aside as itself, put back by any undo).
//
// Locally every level is looked at with lstat, never followed; on a server from the listing of
// its parent, where a link's line carries "name -> where". Only levels whose parent is a real
// folder are looked at (below a missing level or a link nothing is there to find), each folder
// is listed once, and the listings are bounded in number.
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>
#include <wx/string.h>

class CTransferClient;

struct FolderLink {
    std::string path;    // relative to the target's folder, the package folder included
    std::string target;  // where it points, as the link holds it
};

class CFolderLinkSurvey {
public:
    // The links named one by one in the question; the rest are counted.
    static constexpr size_t kShown = 5;
    // At most this many folders are listed on a server in one survey.
    static constexpr int kMaxListings = 2000;

    // packageFolder: the package folder's name ("" for none); folders: the package's folders
    // below it ("a", "a/b"), sorted, as the package walk keeps them.
    CFolderLinkSurvey(const std::string& packageFolder, const std::vector<std::string>& folders);

    // base: the local folder, ending in "/".
    void SurveyLocal(const std::string& base);
    // url: the FTP folder's address, ending in "/". keepGoing is asked before each listing;
    // false when it said stop.
    bool SurveyRemote(CTransferClient& client, const std::string& url, const std::function<bool()>& keepGoing);

    // The first kShown links found, in the package's order of folders.
    const std::vector<FolderLink>& Shown() const { return shown; }
    size_t Count() const { return count; }
    // False when some levels could not be looked at (a listing refused, the bound met).
    bool Complete() const { return complete; }

    // The question to the user: the links (the first few, then how many more), where each
    // points, and what each answer does. Yes keeps the links aside, No stops.
    wxString QuestionText() const;
    // The links for the run log, one a line.
    wxString LogText() const;

private:
    enum class Level { Folder, Link, Missing, Unknown };
    void Found(const std::string& path, const std::string& target);
    // Each of the package's folders whose parent is a real folder, parents first: look is
    // handed the parent (relative to the target's folder, "" for the target's folder) and the
    // folder and says what the folder is there.
    void Walk(const std::function<Level(const std::string& parent, const std::string& path, std::string& target)>& look);

    std::string packageFolder;
    const std::vector<std::string>& folders;
    std::vector<FolderLink> shown;
    size_t count = 0;
    bool complete = true;
};
