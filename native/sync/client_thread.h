#pragma once
// What the parts of one sync client share on its thread: the GLib context they run on, the
// libsoup session, the engine, the timings, whether the page has the client connected, and the
// count of calls whose callbacks have not run yet. sync_client.cpp owns it and wires the parts
// (sync_stream.h, upload_cycle.h, page_channel.h) around it. Sync thread only, except the
// constant members.
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>

#include "sync/engine.h"
#include "sync/glib_handles.h"
#include "sync/sync_client.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "dev"
#endif

namespace velmora::sync {

// The x-user-agent of every request to the sync service.
inline constexpr const char* kUserAgent = "velmora-crm-desktop/" VELMORA_VERSION;

struct ClientThread {
  ClientThread(GMainContext* c, ClientOptions o) : context(c), options(o) {}

  GMainContext* context;            // owned by the client
  ClientOptions options;            // connect() may change the retry delay and the upload throttle
  glib::GObjectHandle<SoupSession> session;
  std::unique_ptr<Engine> engine;   // null until the sync state could be opened
  bool active = false;              // connect() was called and no disconnect() since
  int in_flight = 0;                // libsoup/GIO calls whose callbacks have not run yet
};

// A retry delay spread by ±10 %, so that clients that failed together do not return together.
inline std::chrono::milliseconds jittered(std::chrono::milliseconds delay) {
  static thread_local std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> factor(0.9, 1.1);
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(delay.count()) * factor(random)));
}

}  // namespace velmora::sync
