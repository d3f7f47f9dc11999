#pragma once
// What one listing of a folder on the server showed of its entries: which are folders, which
// are links (and where they point) and which names hold anything else. The upload worker that
// finds a folder of the package already on the server lists it once; from that listing every
// worker then tells, without a request of its own, whether a level below it is a folder, a link
// or missing (a link is never entered: what it points to may be anywhere), and whether a file
// of the package has an original there to move aside. Names are the server's bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CFolderListing {
public:
    enum class Kind {
        Absent,   // the listing does not show the name
        Folder,
        Link,     // a link, whatever it points to
        Other,    // a file, or anything else that is not a folder
        Unknown,  // a dot name the listing may have left out (the server showed no dot names)
    };

    // The entries of a LIST reply ("." and ".." left out).
    static std::shared_ptr<const CFolderListing> Parse(const std::string& reply);

    // What the listing shows at name; for a link, where it points (as the server wrote it)
    // goes to linkTarget when given.
    Kind KindOf(const std::string& name, std::string* linkTarget = nullptr) const;

    // Longest link target kept, in bytes: what a report names, not a path anything acts on.
    static constexpr size_t kMaxLinkTarget = 1024;

private:
    static uint64_t HashOf(const std::string& name);

    std::unordered_set<std::string> folders;
    std::unordered_map<std::string, std::string> links;  // name -> where it points
    // The other names, as sorted hashes: a folder of thousands of files costs eight bytes a file.
    // Two names of one hash make an absent file look present, which costs only a rename that
    // finds nothing.
    std::vector<uint64_t> others;
    bool dotNamesShown = false;
};
