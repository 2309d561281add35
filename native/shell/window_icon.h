#pragma once
// The application's icon on its windows, from the bundle icons built into the executable.

namespace velmora::shell {

// Names the program after the application identifier (X11 WM_CLASS, the Wayland app id), so the
// desktop groups the window with the installed desktop entry of the same id. Call before GTK
// opens the display.
void set_program_identity();

// Sets the default icon of every window from the built-in 32, 128 and 256 pixel images. Works
// from the build tree too, where no icon theme knows the application yet. Call after GTK is up.
void set_default_window_icon();

}  // namespace velmora::shell
