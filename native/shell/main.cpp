// velmora-crm: the desktop shell. Opens the one main window and serves the interface to it.
#include <gtk/gtk.h>
#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/facilities.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/window_icon.h"

namespace {

constexpr int kStartupFailure = 101;

// Hands back the exit status so that main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "velmora-crm: %s\n", message.c_str());
  return kStartupFailure;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora::shell;
  std::vector<std::string> args(argv + 1, argv + argc);
  SettingsResult parsed = parse_settings(args, process_environment());
  // Settled before GTK starts, so it works without a display; here the error field holds the text
  // to print, not a failure.
  if (parsed.exit_ok) {
    std::fputs(parsed.error.c_str(), stdout);
    return 0;
  }
  if (!parsed.settings) return fail(parsed.error);
#ifdef VELMORA_BROKEN_BOOT
  AssetTable assets = broken_boot_assets();
#else
  AssetTable assets = main_assets();
#endif

  // Must precede MainWindow::create(), which draws the bridge token from libsodium. A repeated
  // call gives 1, so only a negative value is a failure.
  if (sodium_init() < 0) return fail("cannot initialise libsodium");
  set_program_identity();
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  set_window_class_and_icon();

  auto opener = std::make_shared<const Opener>(Opener::system());
  std::string error;
  auto window = MainWindow::create({*parsed.settings, assets, opener}, error);
  if (!window) return fail(error);
  // create() has already asked for the start page, but its messages are handled only once
  // gtk_main() runs, so the handlers are in place in time.
  register_facilities(window->dispatcher(), window->event_sink(), *parsed.settings, opener);

  gtk_main();
  return 0;
}
