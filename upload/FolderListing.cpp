/*
 * Turns the text of a LIST reply into a lookup by name. Parse puts each entry among the links, the
 * folders or the hashed other names, then sorts the hashes. KindOf searches those three in turn
 * and changes nothing.
 */
#include "upload/FolderListing.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "transfer/FTPListing.h"

std::shared_ptr<const CFolderListing> CFolderListing::Parse(const std::string& reply)
{
    auto listing = std::make_shared<CFolderListing>();
    const char* const end = reply.data() + reply.size();
    ForEachListLine(reply, [&](const FTPListLine& line) {
        const std::string name(line.name, static_cast<size_t>(line.nameLength));
        // Tested before "." and ".." are dropped, since either one proves that the server lists
        // dot names.
        if (name.front() == '.')
            listing->dotNamesShown = true;
        if (name == "." || name == "..")
            return;
        if (line.typeCharacter == 'l') {
            // The parser ends a link's name before " -> "; where it points follows on the line.
            std::string where;
            const char* at = line.name + line.nameLength;
            // The name must point into reply, because end bounds this test and the copy; without
            // an arrow the target stays empty.
            if (end - at >= 4 && std::string_view(at, 4) == " -> ") {
                at += 4;
                while (at < end && *at != '\r' && *at != '\n' && where.size() < kMaxLinkTarget)
                    where += *at++;
            }
            listing->links[name] = where;
        } else if (line.typeCharacter == 'd' || (line.typeCharacter == 0 && line.mayBeFolder && !line.mayBeFile)) {
            // With no type character, an entry that may also be a file goes to others instead.
            listing->folders.insert(name);
        } else {
            listing->others.push_back(HashOf(name));
        }
    });
    // KindOf's binary search needs ascending order.
    std::sort(listing->others.begin(), listing->others.end());
    return listing;
}

CFolderListing::Kind CFolderListing::KindOf(const std::string& name, std::string* linkTarget) const
{
    if (const auto link = links.find(name); link != links.end()) {
        if (linkTarget)
            *linkTarget = link->second;
        return Kind::Link;
    }
    if (folders.count(name))
        return Kind::Folder;
    if (std::binary_search(others.begin(), others.end(), HashOf(name)))
        return Kind::Other;
    // A server that lists no dot names may still hold ".htaccess".
    if (!name.empty() && name.front() == '.' && !dotNamesShown)
        return Kind::Unknown;
    return Kind::Absent;
}

uint64_t CFolderListing::HashOf(const std::string& name)
{
    // std::hash values may differ between program runs, so they must not be stored.
    return static_cast<uint64_t>(std::hash<std::string_view>()(name));
}
