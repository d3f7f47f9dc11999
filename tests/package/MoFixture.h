#pragma once
// A message catalogue in the GNU .mo form, built in memory for the tests of the package's
// translations: a header entry naming UTF-8, then the given texts, sorted, without a hash table.
#include <cstdint>
#include <map>
#include <string>

namespace fixtures {

inline std::string MoCatalogue(std::map<std::string, std::string> texts)
{
    texts[""] = "Content-Type: text/plain; charset=UTF-8\n";
    auto put32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t count = static_cast<uint32_t>(texts.size());
    const uint32_t originals = 28;
    const uint32_t translations = originals + 8 * count;
    uint32_t at = translations + 8 * count;
    std::string strings;
    std::string originalTable, translationTable;
    for (const auto& [from, to] : texts) {
        put32(originalTable, static_cast<uint32_t>(from.size()));
        put32(originalTable, at + static_cast<uint32_t>(strings.size()));
        strings += from + '\0';
    }
    for (const auto& [from, to] : texts) {
        put32(translationTable, static_cast<uint32_t>(to.size()));
        put32(translationTable, at + static_cast<uint32_t>(strings.size()));
        strings += to + '\0';
    }
    std::string out;
    put32(out, 0x950412deu);
    put32(out, 0);  // revision
    put32(out, count);
    put32(out, originals);
    put32(out, translations);
    put32(out, 0);  // no hash table
    put32(out, at);
    return out + originalTable + translationTable + strings;
}

}  // namespace fixtures
