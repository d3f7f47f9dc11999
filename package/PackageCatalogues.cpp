/*
 * Answers translation lookups for one domain from blobs in a store, keyed by language name in
 * UTF-8, and passes every other domain to the file loader.
 */
#include "package/PackageCatalogues.h"

#include "platform/Utf8.h"

#include <cstring>

CPackageCatalogues::CPackageCatalogues(CPackage::Catalogues catalogues, const wxString& domain)
    : catalogues(std::move(catalogues)), ownDomain(domain)
{
}

wxMsgCatalog* CPackageCatalogues::LoadCatalog(const wxString& domain, const wxString& language)
{
    if (domain != ownDomain)
        return files.LoadCatalog(domain, language);
    const auto block = catalogues.blocks.find(ToUtf8(language));
    if (block == catalogues.blocks.end() || !catalogues.store)
        return nullptr;
    ItemStore store(catalogues.store.get(), ItemStore::kRead);
    const std::optional<std::string> bytes = store.ReadBlob(block->second);
    if (!bytes || bytes->empty())
        return nullptr;
    // The buffer is sized and filled by byte count because a compiled catalogue holds NUL bytes,
    // at which a C string copy would stop.
    wxCharBuffer data(bytes->size());
    std::memcpy(data.data(), bytes->data(), bytes->size());
    return wxMsgCatalog::CreateFromData(data, domain);
}

wxArrayString CPackageCatalogues::GetAvailableTranslations(const wxString& domain) const
{
    if (domain != ownDomain)
        return files.GetAvailableTranslations(domain);
    wxArrayString languages;
    // Lists the keys without opening the store, so a language named here can still get null from
    // LoadCatalog.
    for (const auto& block : catalogues.blocks)
        languages.push_back(FromUtf8(block.first));
    return languages;
}
