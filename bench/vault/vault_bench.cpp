// Vault figures: key derivation time and snapshot save time.
//
//   build/bin/vault-bench [--runs N] [--saves N] [--dir DIR] [--json]
//
// 1. Key derivation (Argon2id v0x13, 10000 KiB, 10 passes, 2 lanes) with the build's pass
//    phrase and salt, N runs: median, min, max; the same derivation by Debian's argon2 tool in
//    the same run as the yardstick (its time includes starting the process).
// 2. Open: initialise on an existing snapshot (derivation + read + decrypt), median of N.
// 3. Save: save_snapshot of a signed-in session (token + user record) and of a 100-record
//    snapshot, median and p95 of --saves; beside it the same bytes written by a bare
//    temp-file + fsync + rename + directory fsync without encryption, so the ratio shows what
//    sealing costs on top of the disk.
// DIR (default: a fresh directory under /var/tmp, a real disk rather than tmpfs) is removed afterwards.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vault/atomic_file.h"
#include "vault/key_derivation.h"
#include "vault/snapshot_file.h"
#include "vault/vault.h"

using namespace velmora::vault;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
  double median_ms, p95_ms, min_ms, max_ms;
};

Stats measure(int runs, const std::function<void()>& body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.95), ms.front(), ms.back()};
}

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "vault-bench: %s failed\n", what);
    std::exit(1);
  }
}

void require(const Status& status, const char* what) {
  if (!status) {
    std::fprintf(stderr, "vault-bench: %s failed: %s\n", what, status.error().text().c_str());
    std::exit(1);
  }
}

SecureBytes text_bytes(const std::string& text) { return SecureBytes(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  int runs = 11, saves = 50;
  bool json = false;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (a == "--saves" && i + 1 < argc) saves = std::atoi(argv[++i]);
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--json") json = true;
    else {
      std::fprintf(stderr, "usage: vault-bench [--runs N] [--saves N] [--dir DIR] [--json]\n");
      return 2;
    }
  }
  std::string pattern = ((dir.empty() ? fs::path("/var/tmp") : dir) / "velmora-vault-bench-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  const fs::path work = pattern;
  const std::string passphrase = VELMORA_VAULT_PASSPHRASE, salt = VELMORA_VAULT_SALT;

  // 1. Key derivation, ours and the argon2 tool's.
  Stats kdf = measure(runs, [&] { require(static_cast<bool>(derive_key(passphrase, salt)), "derive_key"); });
  const fs::path input = work / "passphrase";
  {
    FILE* f = std::fopen(input.c_str(), "wb");
    std::fwrite(passphrase.data(), 1, passphrase.size(), f);
    std::fclose(f);
  }
  const std::string tool = "argon2 '" + salt + "' -id -v 13 -k 10000 -t 10 -p 2 -l 32 -r < '" + input.string() +
                           "' > /dev/null";
  Stats kdf_tool = measure(runs, [&] { require(std::system(tool.c_str()) == 0, "argon2 tool"); });

  // 2 and 3. A signed-in session, then a bigger store.
  const std::string path = (work / "velmora-vault.hold").string();
  VaultOptions options{work, salt, nullptr, {}};
  Vault vault(options);
  require(vault.initialize(path, passphrase), "initialize");
  require(vault.create_client(path, "velmora"), "create_client");
  require(vault.save_record(path, "velmora", "velmora.desktop.token", text_bytes(std::string(180, 't'))), "save_record");
  require(vault.save_record(path, "velmora", "velmora.desktop.user",
                            text_bytes(R"({"id":"5f0c8f8e-6a43-4a57-9c55-0d3f6c1f2a11","email":"anna.sokolova@example.ru",)"
                                       R"("name":"Анна Соколова","organizationId":"0b7f1c7e-2f7d-4b0e-9d9a-3c1f4f6a8e21",)"
                                       R"("organizationName":"ООО «Ромашка»","role":"OWNER"})")),
          "save_record");
  Stats save_session = measure(saves, [&] { require(vault.save_snapshot(path), "save_snapshot"); });
  const std::size_t session_file_bytes = fs::file_size(path);

  Stats open = measure(runs, [&] {
    Vault reopened(options);
    require(reopened.initialize(path, passphrase), "initialize existing");
  });

  for (int i = 0; i < 100; ++i)
    require(vault.save_record(path, "velmora", "record-" + std::to_string(i), SecureBytes(1024, static_cast<std::uint8_t>(i))),
            "save_record");
  Stats save_large = measure(saves, [&] { require(vault.save_snapshot(path), "save_snapshot"); });
  const std::size_t large_file_bytes = fs::file_size(path);

  // The disk alone: same sizes, same atomic steps, no sealing.
  FileOperations files;
  std::vector<std::uint8_t> plain_small(session_file_bytes, 1), plain_large(large_file_bytes, 1);
  const fs::path plain = work / "plain.bin";
  Stats disk_small = measure(saves, [&] { require(write_file_atomically(plain, plain_small, files), "plain write"); });
  Stats disk_large = measure(saves, [&] { require(write_file_atomically(plain, plain_large, files), "plain write"); });

  fs::remove_all(work);

  if (json) {
    std::printf(
        "{\"kdf_median_ms\":%.2f,\"kdf_min_ms\":%.2f,\"kdf_max_ms\":%.2f,\"kdf_argon2_tool_median_ms\":%.2f,"
        "\"open_median_ms\":%.2f,\"save_session_median_ms\":%.3f,\"save_session_p95_ms\":%.3f,"
        "\"save_session_bytes\":%zu,\"disk_only_session_median_ms\":%.3f,\"save_100_records_median_ms\":%.3f,"
        "\"save_100_records_p95_ms\":%.3f,\"save_100_records_bytes\":%zu,\"disk_only_100_records_median_ms\":%.3f}\n",
        kdf.median_ms, kdf.min_ms, kdf.max_ms, kdf_tool.median_ms, open.median_ms, save_session.median_ms,
        save_session.p95_ms, session_file_bytes, disk_small.median_ms, save_large.median_ms, save_large.p95_ms,
        large_file_bytes, disk_large.median_ms);
    return 0;
  }
  std::printf("key derivation (Argon2id, 10000 KiB, 10 passes, 2 lanes), %d runs:\n", runs);
  std::printf("  ours         median %7.1f ms  (min %.1f, max %.1f)\n", kdf.median_ms, kdf.min_ms, kdf.max_ms);
  std::printf("  argon2 tool  median %7.1f ms  (includes process start)   ours/tool = %.2f\n", kdf_tool.median_ms,
              kdf.median_ms / kdf_tool.median_ms);
  std::printf("open existing snapshot (derive + read + decrypt): median %.1f ms\n", open.median_ms);
  std::printf("save snapshot, %d saves each (temp file, write, fsync, rename, fsync dir):\n", saves);
  std::printf("  session, %5zu bytes      median %7.3f ms  p95 %7.3f ms   disk alone %7.3f ms  ratio %.2f\n",
              session_file_bytes, save_session.median_ms, save_session.p95_ms, disk_small.median_ms,
              save_session.median_ms / disk_small.median_ms);
  std::printf("  100 records, %6zu bytes median %7.3f ms  p95 %7.3f ms   disk alone %7.3f ms  ratio %.2f\n",
              large_file_bytes, save_large.median_ms, save_large.p95_ms, disk_large.median_ms,
              save_large.median_ms / disk_large.median_ms);
  return 0;
}
