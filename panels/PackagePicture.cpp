#include "panels/PackagePicture.h"

#include "package/Package.h"

#include <wx/log.h>
#include <wx/mstream.h>

wxImage DecodePackagePicture(const CPackage* package, int number)
{
    if (!package)
        return wxImage();
    const PackageImage& picture = package->GetImage(number);
    if (picture.flag != 1 || picture.bytes.empty())
        return wxImage();
    wxMemoryInputStream in(picture.bytes.data(), picture.bytes.size());
    wxImage image;
    // A damaged picture leaves the area empty rather than showing the library's error box.
    wxLogNull quiet;
    if (!image.LoadFile(in, wxBITMAP_TYPE_PNG))
        return wxImage();
    return image;
}
