/*
 * Loads a PEM certificate and key through GIO, then has GnuTLS read the same two files to prove
 * they belong together. The rest wraps a TLS connection whose first bytes were already consumed: a
 * GObject input stream serves those bytes from memory, then passes reads, polling and close to the
 * connection's own input stream. Blocking reads, nonblocking reads and readiness checks share one
 * offset, so they agree on when the switch happens. Writes skip the wrapper and use the
 * connection's own output stream.
 */
#include "server/tls.h"

#include <gnutls/gnutls.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velmora::server {

namespace {

// GIO loads a key that does not belong to the certificate without complaint, and every
// handshake fails afterwards; GnuTLS, the library under GIO's TLS backend, checks the pair.
void check_key_matches(const std::string& cert_file, const std::string& key_file) {
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS)
    throw std::runtime_error("cannot check the TLS certificate: out of memory");
  // The result is kept so the credentials can be freed before either throw below.
  const int result =
      gnutls_certificate_set_x509_key_file(credentials, cert_file.c_str(), key_file.c_str(), GNUTLS_X509_FMT_PEM);
  gnutls_certificate_free_credentials(credentials);
  // A mismatch is also a negative code, so it is tested before the general failure to get its own
  // message.
  if (result == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
    throw std::runtime_error("the TLS key " + key_file + " does not belong to the certificate " + cert_file);
  if (result < 0)
    throw std::runtime_error("cannot load the TLS certificate " + cert_file + " with the key " + key_file + ": " +
                             gnutls_strerror(result));
}

// An input stream that yields some bytes already read, then reads its base stream. Pollable,
// as the HTTP server reads without blocking.
struct ReplayInput {
  // Must stay the first member: GObject casts between this struct and its parent by address.
  GInputStream parent_instance;
  GInputStream* base;  // pollable
  GObject* owner;      // what the base needs alive (the TLS connection)
  // Held by pointer because GObject allocates instances as raw zeroed memory and runs no C++
  // constructors.
  std::string* replay;
  std::size_t offset;
};
struct ReplayInputClass {
  GInputStreamClass parent_class;
};

GType replay_input_get_type();
void replay_input_pollable_init(GPollableInputStreamInterface* iface);
G_DEFINE_TYPE_WITH_CODE(ReplayInput, replay_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, replay_input_pollable_init))

ReplayInput* as_replay(gpointer stream) { return reinterpret_cast<ReplayInput*>(stream); }

// Call only while has_replay() is true: once the buffer is emptied the offset exceeds its size,
// and the subtraction would wrap. With 10 bytes held and count 4, successive calls return 4, 4 and
// 2.
gssize take_replayed(ReplayInput* self, void* buffer, gsize count) {
  const std::size_t n = std::min<std::size_t>(count, self->replay->size() - self->offset);
  std::memcpy(buffer, self->replay->data() + self->offset, n);
  self->offset += n;
  // Swapping frees the memory, which clear() need not do. The offset stays at, say, 10 against
  // size 0, so has_replay() remains false.
  if (self->offset == self->replay->size()) std::string().swap(*self->replay);
  return static_cast<gssize>(n);
}

bool has_replay(ReplayInput* self) { return self->offset < self->replay->size(); }

gssize replay_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = as_replay(stream);
  // Returns a short read rather than topping up from the base, which could block although data is
  // already in hand.
  if (has_replay(self)) return take_replayed(self, buffer, count);
  return g_input_stream_read(self->base, buffer, count, cancellable, error);
}

gboolean replay_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  return g_input_stream_close(as_replay(stream)->base, cancellable, error);
}

gboolean replay_can_poll(GPollableInputStream*) { return TRUE; }

gboolean replay_is_readable(GPollableInputStream* stream) {
  auto* self = as_replay(stream);
  return has_replay(self) || g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(self->base));
}

GSource* replay_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  auto* self = as_replay(stream);
  // Replayed bytes are readable at once: a source that fires immediately.
  GSource* child = has_replay(self) ? g_timeout_source_new(0)
                                    : g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(self->base), cancellable);
  // The wrapper makes the callback receive this stream instead of the base. It takes its own
  // reference to the child, so ours is dropped next.
  GSource* source = g_pollable_source_new_full(stream, child, cancellable);
  g_source_unref(child);
  return source;
}

gssize replay_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  auto* self = as_replay(stream);
  if (has_replay(self)) return take_replayed(self, buffer, count);
  // The interface method receives no cancellable; GIO's public wrapper checks it before calling
  // here.
  return g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(self->base), buffer, count, nullptr, error);
}

// References are released here and not in dispose, because GInputStream's dispose closes a still
// open stream and replay_close needs the base.
void replay_input_finalize(GObject* object) {
  auto* self = as_replay(object);
  delete self->replay;
  g_object_unref(self->base);
  g_object_unref(self->owner);
  G_OBJECT_CLASS(replay_input_parent_class)->finalize(object);
}

void replay_input_class_init(ReplayInputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = replay_input_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = replay_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = replay_close;
}

void replay_input_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = replay_can_poll;
  iface->is_readable = replay_is_readable;
  iface->create_source = replay_create_source;
  iface->read_nonblocking = replay_read_nonblocking;
}

// Base and owner stay null until stream_with_read_bytes sets them; finalize expects both to be
// set.
void replay_input_init(ReplayInput* self) {
  self->base = nullptr;
  self->owner = nullptr;
  self->replay = new std::string;
  self->offset = 0;
}

}  // namespace

GIOStream* stream_with_read_bytes(GIOStream* tls, std::string already_read) {
  auto* input = as_replay(g_object_new(replay_input_get_type(), nullptr));
  // The getter returns a borrowed pointer, so a reference is taken to match the unref in finalize.
  input->base = G_INPUT_STREAM(g_object_ref(g_io_stream_get_input_stream(tls)));
  input->owner = G_OBJECT(g_object_ref(tls));
  *input->replay = std::move(already_read);
  GIOStream* stream = g_simple_io_stream_new(G_INPUT_STREAM(input), g_io_stream_get_output_stream(tls));
  // The new IO stream holds its own reference to the input; the caller owns the returned stream
  // and keeps its reference to `tls`.
  g_object_unref(input);
  return stream;
}

TlsCertificate load_tls_certificate(const std::string& cert_file, const std::string& key_file) {
  // Without a TLS backend (glib-networking) GIO reports "TLS support is not available", which
  // says nothing about what to install.
  if (!g_tls_backend_supports_tls(g_tls_backend_get_default()))
    throw std::runtime_error("TLS is not available: install glib-networking");
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_files(cert_file.c_str(), key_file.c_str(), &error);
  if (!certificate) {
    const std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot load the TLS certificate " + cert_file + " with the key " + key_file + ": " +
                             message);
  }
  // Owned before the pair check, so a throw there still releases the certificate.
  TlsCertificate loaded(certificate);
  check_key_matches(cert_file, key_file);
  return loaded;
}

}  // namespace velmora::server
