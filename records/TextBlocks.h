#pragma once
// Short texts kept for as long as their owner, packed into large blocks rather than a string
// each: the kept-files record holds a path or two for every file of a
// package, hundreds of thousands of them. A stored text never moves until the blocks go.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

class CTextBlocks {
public:
    // a and b one after the other, not terminated; "" when both are empty.
    const char* Store(std::string_view a, std::string_view b = {})
    {
        constexpr size_t kBlock = 64 * 1024;
        const size_t need = a.size() + b.size();
        if (need == 0)
            return "";
        if (blocks.empty() || used + need > size) {
            size = std::max(kBlock, need);
            blocks.push_back(std::make_unique<char[]>(size));
            used = 0;
        }
        char* at = blocks.back().get() + used;
        // An empty view may carry no pointer at all, which memcpy must not see.
        if (!a.empty())
            std::memcpy(at, a.data(), a.size());
        if (!b.empty())
            std::memcpy(at + a.size(), b.data(), b.size());
        used += need;
        return at;
    }
    void Clear()
    {
        blocks.clear();
        used = size = 0;
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = 0;  // of the last block
    size_t size = 0;  // of the last block
};
