#pragma once
// The run's own message catalogues for the library's translations: the catalogues of this
// run's package, read from the run's own store file rather than from the copies written under
// the driver folder's "locale", which another run started from the same folder may replace at
// any moment. The start-up hands one to the locale's translations before it adds the driver's
// catalogue; every other domain (the library's own) is looked up in files as usual.
#include "package/Package.h"

#include <wx/arrstr.h>
#include <wx/translation.h>

class CPackageCatalogues : public wxTranslationsLoader {
public:
    // domain: the catalogue the package brings ("driver").
    CPackageCatalogues(CPackage::Catalogues catalogues, const wxString& domain);

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& language) override;
    wxArrayString GetAvailableTranslations(const wxString& domain) const override;

private:
    CPackage::Catalogues catalogues;
    wxString ownDomain;
    wxFileTranslationsLoader files;
};
