// velmora-server: the reference server of Velmora CRM (account API, notifications, sync
// tokens, write API with automation rules, and a PowerSync-compatible sync service).
#include <glib-unix.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "server/admin.h"
#include "server/app.h"
#include "server/clock.h"
#include "server/crypto.h"
#include "server/demo_seed.h"
#include "server/schema.h"
#include "server/tls.h"

namespace {

using velmora::server::AppSettings;

// The defaults quoted here are plain text, not taken from Options or AppSettings, so a changed
// default has to be edited in both places.
constexpr const char* kUsage = R"(Usage: velmora-server [options]
       velmora-server --db FILE add-member --email E --name N --workspace W [--role R]
                      (password of a new account: first line of standard input)
       velmora-server --db FILE set-member --email E --workspace W [--role R] [--active 0|1]

  --listen HOST:PORT        address to serve on (default 127.0.0.1:8420; port 0 picks a free one)
  --db FILE                 SQLite database file (default velmora-server.db)
  --demo                    seed the demo workspaces into an empty database
  --demo-password TEXT      password of every demo account (default velmora-demo)
  --allow-origin ORIGIN     origin allowed by CORS; repeatable (default velmora://app)
  --jwt-secret-file FILE    HS256 key for sync tokens (default: generated once, kept in the database)
  --jwt-audience TEXT       `aud` of sync tokens (default velmora-sync)
  --sync-token-ttl SECONDS  lifetime of sync tokens (default 3600)
  --session-ttl SECONDS     lifetime of session tokens (default 2592000)
  --keepalive SECONDS       interval of token_expires_in lines (default 20)
  --max-body-bytes N        largest request body accepted (default 67108864: an import of 100,000
                            rows fits; other requests have smaller limits)
  --log-requests            log every request (method, path, status, time) and every opened
                            sync stream (user, bucket, starting position) to stderr
  --tls-cert FILE           serve HTTPS with this PEM certificate (chain after it); needs --tls-key
  --tls-key FILE            PEM private key of --tls-cert
  --test-clock FILE         for tests only: the server's clock reads FILE (N: stands at N ms
                            since the epoch; +N or -N: the system clock moved by N ms)
  --help

Environment: VELMORA_SERVER_LISTEN, VELMORA_SERVER_DB, VELMORA_DEMO_PASSWORD,
VELMORA_JWT_SECRET_FILE, VELMORA_TLS_CERT and VELMORA_TLS_KEY stand in for the flags of the
same meaning; flags win.
)";

struct Options {
  std::string listen = "127.0.0.1:8420";
  std::string db = "velmora-server.db";
  bool demo = false;
  std::string demo_password = "velmora-demo";
  std::string jwt_secret_file;
  std::string tls_cert;
  std::string tls_key;
  std::string test_clock;
  AppSettings app;
  std::vector<std::string> command;  // an administration command instead of serving
};

// Exits with status 2, which tells a wrong command line from the status 1 that main() returns for
// failures at run time. std::exit does not unwind the stack, so it must not be called once App
// exists; main() makes its last call before building it.
[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << "velmora-server: " << message << "\n\n" << kUsage;
  std::exit(2);
}

// Accepts the text when std::stoll consumed the whole of it and the value lies within min..max,
// both included. "20s" stops after two of three characters and is refused; "abc" and a number too
// large for long long throw and end in the same message.
long long number_arg(const std::string& flag, const std::string& text, long long min, long long max) {
  try {
    std::size_t used = 0;
    const long long value = std::stoll(text, &used);
    if (used == text.size() && value >= min && value <= max) return value;
  } catch (const std::exception&) {
  }
  usage_error(flag + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max));
}

// Environment variables are read before the loop over the flags, so a flag overwrites its
// variable. When a flag is repeated the last value counts, except for --allow-origin, which
// collects. The ceiling of --sync-token-ttl is the limit verify_sync_token applies, which keeps
// the setting within what the verifier accepts.
Options parse(int argc, char** argv) {
  Options o;
  if (const char* v = std::getenv("VELMORA_SERVER_LISTEN")) o.listen = v;
  if (const char* v = std::getenv("VELMORA_SERVER_DB")) o.db = v;
  if (const char* v = std::getenv("VELMORA_DEMO_PASSWORD")) o.demo_password = v;
  if (const char* v = std::getenv("VELMORA_JWT_SECRET_FILE")) o.jwt_secret_file = v;
  if (const char* v = std::getenv("VELMORA_TLS_CERT")) o.tls_cert = v;
  if (const char* v = std::getenv("VELMORA_TLS_KEY")) o.tls_key = v;
  bool origins_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Advances `i` past the value, so the loop does not take it for a flag; that is why `i` is
    // captured by reference.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(flag + " needs a value");
      return argv[++i];
    };
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (flag == "--listen") o.listen = value();
    else if (flag == "--db") o.db = value();
    else if (flag == "--demo") o.demo = true;
    else if (flag == "--demo-password") o.demo_password = value();
    else if (flag == "--allow-origin") {
      // The first --allow-origin drops the default list and later ones add to the new one, so two
      // flags leave exactly two origins. To keep the default, it has to be given again.
      if (!origins_given) o.app.allowed_origins.clear();
      origins_given = true;
      o.app.allowed_origins.push_back(value());
    } else if (flag == "--jwt-secret-file") o.jwt_secret_file = value();
    else if (flag == "--jwt-audience") o.app.jwt_audience = value();
    else if (flag == "--sync-token-ttl")
      o.app.sync_token_ttl_seconds = number_arg(flag, value(), 1, velmora::server::kMaxTokenLifetimeSeconds);
    else if (flag == "--session-ttl") o.app.session_ttl_seconds = number_arg(flag, value(), 1, 10LL * 365 * 86400);
    else if (flag == "--keepalive") o.app.sync.keepalive_seconds = static_cast<int>(number_arg(flag, value(), 1, 3600));
    else if (flag == "--max-body-bytes") o.app.max_body_bytes = static_cast<std::size_t>(number_arg(flag, value(), 1024, 1LL << 30));
    else if (flag == "--log-requests") o.app.log_requests = o.app.sync.log_streams = true;
    else if (flag == "--tls-cert") o.tls_cert = value();
    else if (flag == "--tls-key") o.tls_key = value();
    else if (flag == "--test-clock") o.test_clock = value();
    else if (flag == "add-member" || flag == "set-member") {
      // The command takes the rest of argv, its own name included, so server options such as --db
      // have to stand before it.
      o.command.assign(argv + i, argv + argc);
      break;
    } else usage_error("unknown option " + flag);
  }
  // Also reached when VELMORA_DEMO_PASSWORD is set but empty, since a set variable replaces the
  // default. The check applies without --demo too.
  if (o.demo_password.empty()) usage_error("the demo password must not be empty");
  // Half a TLS setting must not quietly fall back to plain HTTP.
  if (o.tls_cert.empty() != o.tls_key.empty()) usage_error("--tls-cert and --tls-key go together");
  return o;
}

// Splits at the last colon, so a bracketed IPv6 host keeps its own: "[::1]:8420" gives host "::1"
// and port 8420. A missing host, as in ":8420", and a missing port both end in usage_error.
std::pair<std::string, int> split_listen(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) usage_error("--listen needs HOST:PORT");
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {host, static_cast<int>(number_arg("--listen", text.substr(colon + 1), 0, 65535))};
}

// Reads raw bytes and drops line ends at the tail, so a secret saved with a final newline equals
// the same secret without one. The length is measured after that: 31 bytes plus a newline are
// refused. Other whitespace stays part of the key.
velmora::Result<std::string> read_secret_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return velmora::Error{"server.secret_file", "cannot read the JWT secret file " + path};
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string secret = buffer.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  if (secret.size() < 32)
    return velmora::Error{"server.secret_file", "the JWT secret in " + path + " is shorter than 32 bytes"};
  return secret;
}

}  // namespace

// Start-up runs in a fixed order: options, file mode, clock, schema, key, certificate, App, and
// then either an administration command or the seed and the listener. An administration command's
// own status becomes the exit status.
int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  // The database holds password hashes and the signing key: new files are private.
  umask(077);
  // Only an explicit flag moves the clock; no environment variable stands in for it.
  if (!options.test_clock.empty()) {
    if (const auto clock = velmora::server::use_clock_file(options.test_clock); !clock)
      usage_error("--test-clock: " + clock.error().message);
  }
  // Failures of our own come back as values; the try below catches what libraries and the
  // SQL layer throw.
  if (const auto schema = velmora::server::Schema::check_embedded(); !schema) {
    velmora::log::error("server", schema.error().text());
    return 1;
  }
  try {
    velmora::server::init_crypto();
    if (!options.jwt_secret_file.empty()) {
      auto secret = read_secret_file(options.jwt_secret_file);
      if (!secret) {
        velmora::log::error("server", secret.error().message);
        return 1;
      }
      options.app.jwt_secret = std::move(secret).value();
    }
    // Parsed for administration commands as well, so a bad --listen stops those too. It comes
    // before App is built, so a bad address ends the program before the database path is used.
    const auto [host, port] = split_listen(options.listen);
    // Declared before `app` and so destroyed after it: the settings hold what tls.get() returned,
    // which has to stay valid as long as App may use it.
    velmora::server::TlsCertificate tls;
    // Administration commands do not serve, so they run without reading the certificate files.
    if (!options.tls_cert.empty() && options.command.empty()) {
      tls = velmora::server::load_tls_certificate(options.tls_cert, options.tls_key);
      options.app.tls_certificate = tls.get();
    }
    velmora::server::App app(options.db, options.app);
    // Returns before the seed and the listener, so --demo has no effect together with a command.
    if (!options.command.empty()) return velmora::server::run_admin_command(app, options.command);
    if (options.demo) {
      if (velmora::server::seed_demo(app, options.demo_password))
        velmora::log::info("server", "demo workspaces seeded into " + options.db);
      else
        velmora::log::info("server", "database already has workspaces; demo seed skipped");
    }
    const std::string url = app.listen(host, port);
    // Prints the address listen() returned, not options.listen: with port 0 the real port is not
    // known before that call.
    std::printf("velmora-server listening on %s\n", url.c_str());
    // Into a pipe or file stdout is fully buffered, and g_main_loop_run() blocks until shutdown;
    // without the flush, a process waiting for this line would not see it.
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // GLib calls this from the main loop, not inside the signal handler, so g_main_loop_quit() is
    // allowed here. It captures nothing because it must convert to a C function pointer; the loop
    // arrives as user data.
    const auto quit = [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  } catch (const std::exception& error) {
    velmora::log::error("server", error.what());
    return 1;
  }
  return 0;
}
