#pragma once
// The GLib pieces the sync client's thread is built from: owners of GObject and GError
// references, closures posted into the thread's main context from any thread, a one-shot timer
// on it, and the text of a finished read. Nothing here knows about sync.
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace velmora::sync::glib {

using std::chrono::milliseconds;

// The text of a finished read, taking the reference; empty for none.
inline std::string take_text(GBytes* bytes) {
  std::string text;
  if (!bytes) return text;
  gsize size = 0;
  auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  text.assign(p ? p : "", size);
  g_bytes_unref(bytes);
  return text;
}

// Closures posted into the sync thread's context from any thread. Once closed (the thread is
// ending) posts are dropped.
struct Mailbox {
  explicit Mailbox(GMainContext* c) : context(g_main_context_ref(c)) {}
  ~Mailbox() { g_main_context_unref(context); }

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (closed) return;
    auto* heap = new std::function<void()>(std::move(task));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
  }

  std::mutex mutex;
  GMainContext* context;
  bool closed = false;
};

// A one-shot timer on the sync thread's context.
class Timer {
 public:
  ~Timer() { stop(); }
  void start(GMainContext* context, milliseconds delay, std::function<void()> fire) {
    stop();
    auto* data = new Data{this, std::move(fire)};
    source_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
    g_source_set_callback(
        source_,
        [](gpointer p) -> gboolean {
          auto* d = static_cast<Data*>(p);
          auto fire = std::move(d->fire);
          d->timer->release();  // destroys `d`
          fire();
          return G_SOURCE_REMOVE;
        },
        data, [](gpointer p) { delete static_cast<Data*>(p); });
    g_source_attach(source_, context);
  }
  void stop() {
    if (!source_) return;
    g_source_destroy(source_);
    g_source_unref(source_);
    source_ = nullptr;
  }
  bool active() const { return source_ != nullptr; }

 private:
  struct Data {
    Timer* timer;
    std::function<void()> fire;
  };
  void release() {
    GSource* s = source_;
    source_ = nullptr;
    g_source_destroy(s);
    g_source_unref(s);
  }
  GSource* source_ = nullptr;
};

template <class T>
struct GObjectHandle {
  T* p = nullptr;
  GObjectHandle() = default;
  explicit GObjectHandle(T* owned) : p(owned) {}
  GObjectHandle(const GObjectHandle&) = delete;
  GObjectHandle& operator=(const GObjectHandle&) = delete;
  GObjectHandle(GObjectHandle&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  GObjectHandle& operator=(GObjectHandle&& o) noexcept {
    reset();
    p = std::exchange(o.p, nullptr);
    return *this;
  }
  ~GObjectHandle() { reset(); }
  void reset() {
    if (p) g_object_unref(p);
    p = nullptr;
  }
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

struct GErrorHandle {
  GError* e = nullptr;
  ~GErrorHandle() {
    if (e) g_error_free(e);
  }
  bool cancelled() const { return e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
  std::string message() const { return e ? e->message : "unknown error"; }
};

}  // namespace velmora::sync::glib
