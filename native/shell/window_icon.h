#pragma once
// The application's icon on its windows, from the bundle icons built into the executable.

namespace velmora::shell {

// Names the program after the application identifier (X11 WM_CLASS, the Wayland app id), so the
// desktop groups the window with the installed desktop entry of the same id. Call before GTK
// opens the display.
void set_program_identity();

// Gives every window the application identifier as its X11 class (GDK sets its own at start, so
// this comes after) and the default icon from the built-in 32, 128 and 256 pixel images, which
// works from the build tree too, where no icon theme knows the application. Call after GTK is up.
void set_window_class_and_icon();

}  // namespace velmora::shell
