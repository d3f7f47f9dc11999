#pragma once
// A picture of the package (side picture 1, header picture 2) as an image, for the windows
// that show it: valid only when the package supplies the picture and it decodes as PNG.
#include <wx/image.h>

class CPackage;

wxImage DecodePackagePicture(const CPackage* package, int number);
