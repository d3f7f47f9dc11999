#include "platform/DynamicLibrary.h"

#include "platform/Utf8.h"
#include <wx/dynlib.h>

namespace dynlib {

bool LoadForever(const std::string& path)
{
    wxDynamicLibrary lib;
    // VERBATIM: no ".so" appended; QUIET: no error box from the library's log.
    if (!lib.Load(FromUtf8(path), wxDL_NOW | wxDL_VERBATIM | wxDL_QUIET))
        return false;
    lib.Detach();  // the destructor would otherwise unload it
    return true;
}

}  // namespace dynlib
