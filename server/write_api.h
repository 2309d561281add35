#pragma once
// POST /api/powersync/write: one upload-queue transaction of a client, {"ops": [...]}.
//
//  - Tables and columns come from the schema only; anything else refuses the whole body with
//    400 naming the op index (0-based), before anything is written.
//  - The workspace is the writer's (from the session token); `organizationId` is forced to
//    it; a row that belongs to another workspace refuses the body with 403.
//  - The body applies in one transaction. PUT replaces the row, PATCH sets the named columns
//    (null clears one), DELETE removes it; a PATCH or DELETE of a row that is not there does
//    nothing. The ops are folded into each row's final state and only net changes are
//    written (one op per changed row), so a replayed upload changes nothing the second time.
//  - Rules run on the net change of the upload: a task whose status differs before and after
//    it, a deal whose stage does; rows created by the upload fire none.
//  - Deleting a row also deletes its dependants in the same workspace (see kDependants).
//  - `User` rows are member records: the interface only edits them from the team section,
//    which is for OWNER and ADMIN; PUT and DELETE of them are refused (members come from
//    accounts), PATCH needs OWNER or ADMIN, and `name`, `email`, `role` and `isActive` are
//    refused for everybody (they are the server's: see `set-member` in admin.h).
//  - Pipelines, stages, the catalog, invoices (items, payments) and task templates need
//    managing rights (OWNER, ADMIN or MANAGER), as in the views; a missing role passes no gate.
//  - Every refusal is 400 or 403 with {ok: false, error: "op N: …", op: N}: the client keeps
//    the refused transaction aside with that reason and goes on with the next one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/automation.h"
#include "server/schema.h"
#include "server/store.h"

namespace velmora::server {

struct Refusal {
  int status = 400;
  std::string message;
  std::optional<std::size_t> op_index;

  Json to_json() const;
};

struct UploadResult {
  std::size_t ops = 0;
  std::size_t changed = 0;  // rows the ops changed (dependants included, rules' effects not)
};

class WriteApi {
 public:
  WriteApi(Database& db, const Schema& schema, RowStore& rows, Automations& automations)
      : db_(db), schema_(schema), rows_(rows), automations_(automations) {}

  std::variant<UploadResult, Refusal> apply(const Writer& writer, std::string_view body);

 private:
  Database& db_;
  const Schema& schema_;
  RowStore& rows_;
  Automations& automations_;
};

// Row ids: 1 to 128 characters from letters, digits and "-_.:".
bool is_valid_row_id(std::string_view id);

}  // namespace velmora::server
