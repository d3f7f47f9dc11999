#pragma once
// The side picture of the intro and done pages: the package's picture 1, with the package
// name and product version drawn on it unless the package carries its own name there.
#include <wx/bitmap.h>

class CPackage;
class wxFont;

// The null bitmap when the package supplies no picture 1.
wxBitmap DrawSidePicture(const CPackage* package, const wxFont& baseFont);
