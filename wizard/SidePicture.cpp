/*
 * Turns a package's picture into a bitmap and paints two centred lines of text on it through a
 * memory DC; the first line's size is found by measuring, the second's is fixed.
 */
#include "wizard/SidePicture.h"

#include "package/Package.h"
#include "panels/PackagePicture.h"
#include "platform/Utf8.h"
#include "wizard/IntroRules.h"

#include <wx/dcmemory.h>
#include <wx/font.h>

wxBitmap DrawSidePicture(const CPackage* package, const wxFont& baseFont)
{
    const wxImage image = DecodePackagePicture(package, 1);
    if (!image.IsOk())
        return wxNullBitmap;
    wxBitmap bitmap(image);
    if (package->ownNameOnSidePicture)
        return bitmap;

    wxMemoryDC dc(bitmap);
    dc.SetBackgroundMode(wxTRANSPARENT);
    wxFont font = baseFont;
    const wxString name = FromUtf8(package->GetName());
    const wxString version = FromUtf8(package->GetProductVersion());

    // Each trial changes both font and dc, which keep the last size tried, so the chosen size is
    // set again before the name is measured and drawn.
    const int size = wizard::FitNamePointSize([&](int pointSize) {
        font.SetPointSize(pointSize);
        dc.SetFont(font);
        return dc.GetTextExtent(name).GetWidth();
    });
    font.SetPointSize(size);
    dc.SetFont(font);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(name, wizard::CentredOnSidePicture(dc.GetTextExtent(name).GetWidth()), 20);

    font.SetPointSize(15);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(160, 160, 160));
    dc.DrawText(version, wizard::CentredOnSidePicture(dc.GetTextExtent(version).GetWidth()), 60);
    // Releases the bitmap from the DC, since wxWidgets wants it deselected before it is used
    // elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}
