#pragma once
// HTTPS for velmora-server: a certificate chain and its private key, both PEM files.
#include <gio/gio.h>

#include <memory>
#include <string>

namespace velmora::server {

struct TlsCertificateUnref {
  void operator()(GTlsCertificate* certificate) const { g_object_unref(certificate); }
};
using TlsCertificate = std::unique_ptr<GTlsCertificate, TlsCertificateUnref>;

// Loads the certificate (with any intermediates after it in the file) and its key. Throws
// std::runtime_error naming the file when a file cannot be read or the two do not go together,
// so a misconfigured server stops at start instead of serving plain HTTP.
TlsCertificate load_tls_certificate(const std::string& cert_file, const std::string& key_file);

// The server reads the head of a request itself before the HTTP server sees the connection
// (see App::read_head). Over TLS those bytes cannot be left unread in the socket, so they are
// read and given back: the returned stream yields `already_read` first, then the rest of the
// connection, and writes to it. It keeps the connection alive; closing it closes the connection.
GIOStream* stream_with_read_bytes(GIOStream* tls, std::string already_read);

}  // namespace velmora::server
