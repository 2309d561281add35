#pragma once
// The one main window: a GTK window hosting the web view, the app scheme, the bridge handler,
// navigation policy and, when asked for, WebDriver automation.
#include <memory>

#include "base/bridge.h"
#include "shell/asset_table.h"
#include "shell/opener.h"
#include "shell/settings.h"

namespace velmora::shell {

struct MainWindowOptions {
  Settings settings;
  AssetTable assets;
  std::shared_ptr<const Opener> opener;
};

class MainWindow {
 public:
  // Creates the window and starts loading the start page. Returns nullptr (with `error` set)
  // when the window or the web view cannot be created.
  static std::unique_ptr<MainWindow> create(MainWindowOptions options, std::string& error);
  ~MainWindow();

  bridge::Dispatcher& dispatcher();
  // Posts an event to the page's dispatcher; callable from any thread.
  bridge::EventSink event_sink();

  struct State;

 private:
  explicit MainWindow(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace velmora::shell
