#include "server/tls.h"

#include <gnutls/gnutls.h>

#include <stdexcept>

namespace velmora::server {

namespace {

// GIO loads a key that does not belong to the certificate without complaint, and every
// handshake fails afterwards; GnuTLS, the library under GIO's TLS backend, checks the pair.
void check_key_matches(const std::string& cert_file, const std::string& key_file) {
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS)
    throw std::runtime_error("cannot check the TLS certificate: out of memory");
  const int result =
      gnutls_certificate_set_x509_key_file(credentials, cert_file.c_str(), key_file.c_str(), GNUTLS_X509_FMT_PEM);
  gnutls_certificate_free_credentials(credentials);
  if (result == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
    throw std::runtime_error("the TLS key " + key_file + " does not belong to the certificate " + cert_file);
  if (result < 0)
    throw std::runtime_error("cannot load the TLS certificate " + cert_file + " with the key " + key_file + ": " +
                             gnutls_strerror(result));
}

}  // namespace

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
  TlsCertificate loaded(certificate);
  check_key_matches(cert_file, key_file);
  return loaded;
}

}  // namespace velmora::server
