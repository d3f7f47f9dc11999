#pragma once

class wxWindow;

namespace dialogs {

// The window a box or dialog opened from a handler belongs to: the focused window's top-level
// window, else the newest top-level window still on screen (a modal wizard while a task asks).
// A dialog without a parent could open behind a modal window.
wxWindow* OwnerWindow();

}  // namespace dialogs
