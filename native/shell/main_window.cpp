#include "shell/main_window.h"

#include <gtk/gtk.h>
#include <sodium.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>

#include "base/log.h"
#include "shell/app_identity.h"
#include "shell/asset_server.h"
#include "shell/main_thread.h"
#include "shell/page_bridge_source.h"
#include "shell/startup_trace_source.h"

namespace velmora::shell {

struct MainWindow::State {
  MainWindowOptions options;
  std::string token;
  std::unique_ptr<bridge::Dispatcher> dispatcher;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  // Events may be posted from worker threads after the window is gone; they check this first.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  bool trace_printed = false;
  guint trim_source = 0;  // the pending give-back of freed memory, see arm_trim()
};

namespace {

using State = MainWindow::State;

std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool is_app_url(const char* uri) {
  if (!uri) return false;
  std::string_view text(uri);
  std::string prefix = std::string(kAppOrigin) + "/";
  return text.rfind(prefix, 0) == 0 || text == kAppOrigin || text == "about:blank";
}

// ---- app scheme ---------------------------------------------------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* state = static_cast<State*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The host comes from the URI itself: velmora://HOST/...
  std::string_view rest = uri ? std::string_view(uri) : std::string_view();
  std::string_view host;
  if (auto pos = rest.find("://"); pos != std::string_view::npos) {
    rest.remove_prefix(pos + 3);
    host = rest.substr(0, rest.find_first_of("/?#"));
  }
  AssetResponse answer = serve_asset(state->options.assets, host, path ? path : "");

  // The stream reads the decoded body in place; it owns the string and frees it when done.
  gsize size = answer.body.size();
  auto* body = new std::string(std::move(answer.body));
  GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(size),
                                                             nullptr);
  g_object_set_data_full(G_OBJECT(stream), "velmora-body", body,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- bridge -------------------------------------------------------------------------------

// The store's and the sync client's worker threads free what a burst of requests allocated
// (result rows, JSON texts), but glibc keeps the free pages in each thread's arena. Once the page
// has sent nothing for a while, hand them back: a few MiB once a large workspace is open.
constexpr guint kTrimAfterQuietMs = 1500;
// malloc_trim leaves the top of a thread's arena alone, and glibc raises its trim threshold to
// twice the largest block it has given back to the system (up to 64 MiB): the sync client's page
// cache, given back after its checkpoint, stayed resident in its arena (~17 MiB with the 100,000-row
// workspace open). A fixed threshold gives an arena's top back as soon as more than this is free.
// It is set at the page's first request: WebKit's and Mesa's set-up in this process runs with
// glibc's own tuning (the mmap threshold it has reached by then stays), the store and the sync
// client, which start on the page's requests, with the fixed threshold.
constexpr int kTrimThresholdBytes = 1 << 20;

void arm_trim(State* state) {
#ifdef __GLIBC__
  static bool threshold_fixed = false;
  if (!threshold_fixed) {
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    threshold_fixed = true;
  }
  if (state->trim_source) g_source_remove(state->trim_source);
  state->trim_source = g_timeout_add(
      kTrimAfterQuietMs,
      [](gpointer data) -> gboolean {
        static_cast<State*>(data)->trim_source = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      state);
#else
  (void)state;
#endif
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  auto* state = static_cast<State*>(user_data);
  arm_trim(state);
  webkit_script_message_reply_ref(reply);
  JSCContext* js_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto alive = state->alive;
  bridge::Reply answer = [reply, js_context, alive](bridge::Outcome outcome) {
    run_on_main([reply, js_context, alive, outcome = std::move(outcome)]() {
      if (alive->load()) {
        if (outcome.ok) {
          JSCValue* result = jsc_value_new_string(js_context, outcome.text.c_str());
          webkit_script_message_reply_return_value(reply, result);
          g_object_unref(result);
        } else {
          webkit_script_message_reply_return_error_message(reply, outcome.text.c_str());
        }
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js_context);
    });
  };
  if (!jsc_value_is_string(value)) {
    answer(bridge::fail("bridge: malformed message"));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  state->dispatcher->dispatch(text ? text : "", std::move(answer));
  g_free(text);
  return TRUE;
}

void post_event(const std::shared_ptr<State>& state, std::string_view event, std::string payload_json) {
  std::string message = "{\"event\":" + bridge::Json(std::string(event)).dump() + ",\"payload\":" + payload_json + "}";
  // The message travels as a JSON string literal, so the page parses it as data.
  std::string script = "window.__velmoraDispatch&&window.__velmoraDispatch(" +
                       bridge::Json(message).dump(-1, ' ', false, bridge::Json::error_handler_t::replace) + ")";
  std::weak_ptr<State> weak = state;
  run_on_main([weak, script = std::move(script)]() {
    auto strong = weak.lock();
    if (!strong || !strong->alive->load() || !strong->view) return;
    webkit_web_view_evaluate_javascript(strong->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

// ---- navigation ---------------------------------------------------------------------------

void hand_to_opener(State* state, const char* uri) {
  if (!uri) return;
  switch (state->options.opener->open(uri)) {
    case Opener::Result::opened: break;
    case Opener::Result::refused: log::warn("shell", "refused to open an address outside the app"); break;
    case Opener::Result::launch_failed: break;
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user_data) {
  auto* state = static_cast<State*>(user_data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Never a second window: an external address goes to the system handler, the rest nowhere.
    if (webkit_navigation_action_is_user_gesture(action)) hand_to_opener(state, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (is_app_url(uri)) return FALSE;
  // Neither the main frame nor any sub-frame may load another origin. A plain click on an
  // external link is still what the user asked for, so it goes to the system handler.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action))
    hand_to_opener(state, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer user_data) {
  auto* state = static_cast<State*>(user_data);
  // window.open() arrives here without passing decide-policy.
  hand_to_opener(state, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

void on_close(WebKitWebView*, gpointer user_data) {
  auto* state = static_cast<State*>(user_data);
  if (state->window) gtk_widget_destroy(state->window);
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  log::error("shell", reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web process crashed; reloading"
                                                           : "the web process ran out of memory; reloading");
  webkit_web_view_reload(view);
  return FALSE;
}

// ---- start-up trace -----------------------------------------------------------------------

// One milestone of the shell's own start-up, in epoch milliseconds like the page's.
void trace_mark(const Settings& settings, const char* name) {
  if (!settings.startup_trace) return;
  std::fprintf(stderr, "startup-trace: {\"%s\":%.3f}\n", name, g_get_real_time() / 1000.0);
  std::fflush(stderr);
}

void print_startup_trace(State* state) {
  // The body of an async function (startup_trace.js): it may await and ends with a return.
  static const std::string body = startup_trace_source();
  webkit_web_view_call_async_javascript_function(
      state->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
        if (!value) {
          std::fprintf(stderr, "startup-trace: {\"error\":%s}\n",
                       bridge::Json(error ? error->message : "unknown").dump().c_str());
          g_clear_error(&error);
          return;
        }
        char* text = jsc_value_to_string(value);
        std::fprintf(stderr, "startup-trace: %s\n", text);
        std::fflush(stderr);
        g_free(text);
        g_object_unref(value);
      },
      nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user_data) {
  auto* state = static_cast<State*>(user_data);
  if (event != WEBKIT_LOAD_FINISHED || !state->options.settings.startup_trace || state->trace_printed) return;
  state->trace_printed = true;
  print_startup_trace(state);
}

// ---- automation ---------------------------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user_data) {
  return static_cast<State*>(user_data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity::kPackageName);
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(identity::kVersion, "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), user_data);
}

}  // namespace

std::unique_ptr<MainWindow> MainWindow::create(MainWindowOptions options, std::string& error) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->token = random_token();
  state->dispatcher = std::make_unique<bridge::Dispatcher>(state->token);
  const Settings& settings = state->options.settings;

  std::error_code fs_error;
  std::filesystem::create_directories(settings.data_dir, fs_error);
  if (fs_error) {
    error = "cannot create the data directory " + settings.data_dir.string() + ": " + fs_error.message();
    return nullptr;
  }
  state->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!state->window) {
    error = "cannot create the main window";
    return nullptr;
  }
  gtk_widget_set_name(state->window, "main");
  gtk_window_set_role(GTK_WINDOW(state->window), "main");
  gtk_window_set_title(GTK_WINDOW(state->window), identity::kProductName);
  gtk_window_set_default_size(GTK_WINDOW(state->window), 1280, 820);
  GdkGeometry geometry{};
  geometry.min_width = 900;
  geometry.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(state->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(state->window), TRUE);
  g_signal_connect(state->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<State*>(data);
                     s->alive->store(false);
                     s->view = nullptr;
                     s->window = nullptr;
                     gtk_main_quit();
                   }),
                   state.get());

  // The window goes up first: creating the web context and the view costs a few hundred
  // milliseconds (graphics and process set-up), and the view fills the window once it exists.
  gtk_widget_show_all(state->window);
  gtk_window_present(GTK_WINDOW(state->window));
  trace_mark(settings, "windowShown");

  std::string web_data = (settings.data_dir / "webview").string();
  std::string web_cache = (settings.data_dir / "webview-cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  state->context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  if (!state->context) {
    error = "cannot create the web context";
    return nullptr;
  }
  webkit_web_context_register_uri_scheme(state->context, std::string(kAppScheme).c_str(), serve_request, state.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  trace_mark(settings, "contextCreated");

  if (settings.automation) {
    webkit_web_context_set_automation_allowed(state->context, TRUE);
    g_signal_connect(state->context, "automation-started", G_CALLBACK(on_automation_started), state.get());
  }

  state->content_manager = webkit_user_content_manager_new();
  std::string source = page_bridge_source();
  const std::string placeholder = "@TOKEN@";
  source.replace(source.find(placeholder), placeholder.size(), state->token);
  std::string allowed = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(state->content_manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(state->content_manager, "velmora", nullptr);
  g_signal_connect(state->content_manager, "script-message-with-reply-received::velmora",
                   G_CALLBACK(on_script_message), state.get());

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, TRUE);
  webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);

  state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context, "user-content-manager",
                                             state->content_manager, "settings", web_settings,
                                             "is-controlled-by-automation", settings.automation ? TRUE : FALSE, nullptr));
  g_object_unref(web_settings);
  g_signal_connect(state->view, "decide-policy", G_CALLBACK(on_decide_policy), state.get());
  g_signal_connect(state->view, "create", G_CALLBACK(on_create), state.get());
  g_signal_connect(state->view, "close", G_CALLBACK(on_close), state.get());
  g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state.get());
  g_signal_connect(state->view, "load-changed", G_CALLBACK(on_load_changed), state.get());
  trace_mark(settings, "viewCreated");

  gtk_container_add(GTK_CONTAINER(state->window), GTK_WIDGET(state->view));
  gtk_widget_show(GTK_WIDGET(state->view));
  webkit_web_view_load_uri(state->view, std::string(kStartUrl).c_str());
  trace_mark(settings, "loadRequested");
  return std::unique_ptr<MainWindow>(new MainWindow(std::move(state)));
}

MainWindow::MainWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}

MainWindow::~MainWindow() {
  state_->alive->store(false);
  if (state_->trim_source) g_source_remove(state_->trim_source);
  if (state_->window) gtk_widget_destroy(state_->window);
  if (state_->content_manager) g_object_unref(state_->content_manager);
  if (state_->context) g_object_unref(state_->context);
}

bridge::Dispatcher& MainWindow::dispatcher() { return *state_->dispatcher; }

bridge::EventSink MainWindow::event_sink() {
  std::weak_ptr<State> weak = state_;
  return [weak](std::string_view event, std::string payload_json) {
    if (auto state = weak.lock()) post_event(state, event, std::move(payload_json));
  };
}

}  // namespace velmora::shell
