#pragma once
// Opens a document, folder or address with the desktop's associated program. One replaceable
// function, so tests can record what would have been opened. Failures are not reported.
#include <functional>
#include <string>

namespace shell {

using Opener = std::function<void(const std::string& target)>;

// Opens the target through the current opener (xdg-open by default).
void Open(const std::string& target);
// Replaces the opener; an empty one restores xdg-open. Returns the previous one.
Opener SetOpener(Opener opener);
// The default: xdg-open started with an argument vector, never through a shell; returns at
// once (the child is reaped in the background). A relative path beginning with "-" is passed
// as "./-..." so it cannot be taken for an option.
void OpenWithXdg(const std::string& target);

}  // namespace shell
