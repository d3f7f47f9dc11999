// The start-up's crash and corrupt-installer boxes, through the dialog seam's log.
#include "app/InstallerApp.h"

#include "package/LocatorFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Calls both handlers directly, with no exception thrown and no damaged package built, so only the
// boxes themselves are checked.
TEST(CrashBox, UnhandledExceptionAndCorruptInstallerBoxes)
{
    fixtures::TempDir dir;
    const std::string log = dir / "dialogs.jsonl";
    ::setenv("INSTALLER_DIALOG_LOG", log.c_str(), 1);
    {
        // The inner block destroys the app before the variable is unset, so its destructor still
        // runs with the log in place.
        InstallerApp app;
        app.OnUnhandledException();
        app.ShowCorruptInstallerMessage();
    }
    ::unsetenv("INSTALLER_DIALOG_LOG");
    // Comparing the whole file makes an extra box, a missing one or a swapped order fail.
    EXPECT_EQ(fixtures::ReadFile(log),
              "{\"caption\":\"Setup\",\"text\":\"This installer has encountered a problem and must close.\\n\\nPlease "
              "contact the provider of this installer, quoting your\\nmachine specification and operating "
              "system.\",\"buttons\":[\"ok\"],\"answer\":\"ok\"}\n"
              "{\"caption\":\"Setup\",\"text\":\"This installer appears to be corrupt.\\n\\nPlease contact the "
              "provider of this product\\nto obtain a new copy.\\n\",\"buttons\":[\"ok\"],\"answer\":\"ok\"}\n");
}

}  // namespace
