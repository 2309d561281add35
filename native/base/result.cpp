#include "base/result.h"

#include <utility>

namespace velmora {

namespace {

// Every error code of the native libraries, grouped by who is at fault.
constexpr std::pair<std::string_view, Fault> kCodes[] = {
    // The caller asked for something that cannot be done.
    {"store.sql", Fault::argument},
    {"store.unknown_table", Fault::argument},
    {"store.bad_schema", Fault::argument},
    {"store.bad_parameters", Fault::argument},
    {"store.bad_file_name", Fault::argument},
    {"store.not_read_only", Fault::argument},
    {"store.no_such_transaction", Fault::argument},
    {"store.transaction_control", Fault::argument},
    {"store.several_statements", Fault::argument},
    {"store.parameter_count", Fault::argument},
    {"store.named_parameter", Fault::argument},
    {"store.empty_statement", Fault::argument},
    {"sync.credentials", Fault::argument},
    {"vault.path_refused", Fault::argument},
    {"vault.wrong_key", Fault::argument},
    {"vault.not_open", Fault::argument},
    {"vault.no_client", Fault::argument},
    {"vault.client_exists", Fault::argument},
    {"vault.too_large", Fault::argument},
    {"vault.unsupported", Fault::argument},
    // The server broke the conversation or refused it.
    {"sync.protocol", Fault::protocol},
    {"sync.checksum_mismatch", Fault::protocol},
    {"sync.http", Fault::protocol},
    {"sync.unauthorized", Fault::protocol},
    {"sync.token_expired", Fault::protocol},
    // What this device holds is damaged or not what it should be.
    {"store.schema_mismatch", Fault::local_data},
    {"sync.local", Fault::local_data},
    {"sync.local_data", Fault::local_data},
    {"vault.corrupt", Fault::local_data},
    {"vault.truncated", Fault::local_data},
    {"vault.bad_length", Fault::local_data},
    {"vault.not_a_snapshot", Fault::local_data},
    {"vault.unsupported_version", Fault::local_data},
    {"vault.unsupported_kdf", Fault::local_data},
    // The system or the network failed.
    {"sync.network", Fault::io},
    {"sync.disconnected", Fault::io},
    {"sync.ended", Fault::io},
    {"sync.upload", Fault::io},
    {"store.no_wal", Fault::io},
    {"vault.save_failed", Fault::io},
    {"vault.unreadable", Fault::io},
    {"vault.kdf_failed", Fault::io},
    // Our own fault.
    {"store.misuse", Fault::internal},
    {"vault.internal", Fault::internal},
};

}  // namespace

Fault fault_of(std::string_view code) {
  for (const auto& [known, fault] : kCodes)
    if (known == code) return fault;
  return Fault::internal;
}

std::string_view fault_name(Fault fault) {
  switch (fault) {
    case Fault::argument: return "argument";
    case Fault::protocol: return "protocol";
    case Fault::local_data: return "local data";
    case Fault::io: return "I/O";
    case Fault::internal: return "internal";
  }
  return "internal";
}

}  // namespace velmora
