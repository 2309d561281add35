#include "server/write_api.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace velmora::server {
namespace {

enum class OpKind { Put, Patch, Delete };

struct ValidOp {
  OpKind kind;
  const Table* table;
  std::string id;
  Json data;  // column → value (null clears); empty for DELETE
};

struct Dependant {
  const char* parent;
  const char* table;
  const char* column;
};

// What a deletion takes with it. The interface leaves these to the server.
constexpr std::array kDependants = {
    Dependant{"Task", "Task", "parentId"},           Dependant{"Task", "ChecklistItem", "taskId"},
    Dependant{"Task", "TaskComment", "taskId"},      Dependant{"Task", "TaskReminder", "taskId"},
    Dependant{"Task", "TimeLog", "taskId"},          Dependant{"Project", "Task", "projectId"},
    Dependant{"Deal", "DealActivity", "dealId"},     Dependant{"Deal", "DealItem", "dealId"},
    Dependant{"Pipeline", "Stage", "pipelineId"},    Dependant{"TaskTemplate", "TaskTemplateItem", "templateId"},
    Dependant{"Invoice", "InvoiceItem", "invoiceId"}, Dependant{"Invoice", "InvoicePayment", "invoiceId"},
};

// The views' role gates, kept by the server too: a client with a stale role (or none of ours)
// cannot do through the write API what the interface would not let it do.
bool has_managing_rights(const std::string& role) { return role == "OWNER" || role == "ADMIN" || role == "MANAGER"; }
bool is_administrator(const std::string& role) { return role == "OWNER" || role == "ADMIN"; }

// Pipelines with their stages, the catalog, invoices and task templates need managing rights.
constexpr std::array<std::string_view, 8> kManagedTables = {
    "Pipeline", "Stage", "ServiceItem", "Invoice", "InvoiceItem", "InvoicePayment", "TaskTemplate", "TaskTemplateItem"};

// Columns of a member that are the account's and the workspace's to decide, never a client's
// upload: who the member is, what they may do, and whether they may sign in at all.
constexpr std::array<std::string_view, 4> kServerOnlyMemberColumns = {"name", "email", "role", "isActive"};

Refusal refuse(std::size_t index, std::string message, int status = 400) {
  return {status, "op " + std::to_string(index) + ": " + std::move(message), index};
}

// Scalars only. Whole-number floats become integers in integer columns (clients that bind
// JavaScript numbers send 40.0); booleans become 1 and 0.
std::optional<Json> coerce(const Column& column, Json&& value) {
  if (value.is_null() || value.is_string()) return std::move(value);
  if (value.is_boolean()) return Json(value.get<bool>() ? 1 : 0);
  if (value.is_number_float() && column.type == ColumnType::Integer) {
    const double d = value.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15)
      return Json(static_cast<std::int64_t>(d));
    return value;
  }
  if (value.is_number()) return std::move(value);
  return std::nullopt;
}

std::variant<std::vector<ValidOp>, Refusal> validate(const Schema& schema, const Writer& writer,
                                                     std::string_view body) {
  Json document = Json::parse(body, nullptr, false);
  if (document.is_discarded()) return Refusal{400, "body is not valid JSON", std::nullopt};
  if (!document.is_object() || !document.contains("ops") || !document["ops"].is_array())
    return Refusal{400, "body must be an object with an \"ops\" array", std::nullopt};
  std::vector<ValidOp> ops;
  std::size_t index = 0;
  auto& raw_ops = document["ops"];
  ops.reserve(raw_ops.size());
  for (auto& raw : raw_ops) {
    if (!raw.is_object()) return refuse(index, "not an object");
    const auto op = raw.find("op");
    if (op == raw.end() || !op->is_string()) return refuse(index, "missing \"op\"");
    OpKind kind;
    if (*op == "PUT") kind = OpKind::Put;
    else if (*op == "PATCH") kind = OpKind::Patch;
    else if (*op == "DELETE") kind = OpKind::Delete;
    else return refuse(index, "unknown op " + op->dump());

    const auto table_name = raw.find("table");
    if (table_name == raw.end() || !table_name->is_string()) return refuse(index, "missing \"table\"");
    const Table* table = schema.find(table_name->get<std::string>());
    if (!table) return refuse(index, "unknown table " + table_name->dump());

    const auto id = raw.find("id");
    if (id == raw.end() || id->is_null()) return refuse(index, "missing \"id\"");
    if (!id->is_string() || !is_valid_row_id(id->get<std::string>())) return refuse(index, "invalid id");

    ValidOp valid{kind, table, id->get<std::string>(), Json::object()};
    const auto data = raw.find("data");
    if (kind != OpKind::Delete && data != raw.end() && !data->is_null()) {
      if (!data->is_object()) return refuse(index, "\"data\" must be an object");
      // The values move out of the document: it is not read again.
      for (auto& [name, value] : data->get_ref<Json::object_t&>()) {
        if (name == "id") {
          if (value != *id) return refuse(index, "\"data.id\" differs from \"id\"");
          continue;
        }
        const Column* column = table->find(name);
        if (!column) return refuse(index, "unknown column " + Json(name).dump() + " in " + table->name);
        auto coerced = coerce(*column, std::move(value));
        if (!coerced) return refuse(index, "column " + Json(name).dump() + " takes a scalar value");
        valid.data.get_ref<Json::object_t&>().insert_or_assign(name, std::move(*coerced));
      }
    }
    if (table->name == "User") {
      if (kind != OpKind::Patch) return refuse(index, "members are managed by the server", 403);
      if (!is_administrator(writer.role)) return refuse(index, "editing members needs OWNER or ADMIN", 403);
      for (const auto column : kServerOnlyMemberColumns)
        if (valid.data.contains(column))
          return refuse(index, "the member column \"" + std::string(column) + "\" is not accepted here", 403);
    } else if (std::find(kManagedTables.begin(), kManagedTables.end(), table->name) != kManagedTables.end() &&
               !has_managing_rights(writer.role)) {
      return refuse(index, "changing " + table->name + " needs OWNER, ADMIN or MANAGER", 403);
    }
    ops.push_back(std::move(valid));
    ++index;
  }
  return ops;
}

std::string text_of(const Json& row, const char* name) {
  const auto it = row.find(name);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json Refusal::to_json() const {
  Json body = {{"ok", false}, {"error", message}};
  if (op_index) body["op"] = *op_index;
  return body;
}

bool is_valid_row_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::variant<UploadResult, Refusal> WriteApi::apply(const Writer& writer, std::string_view body) {
  auto validated = validate(schema_, writer, body);
  if (auto* refusal = std::get_if<Refusal>(&validated)) return std::move(*refusal);
  auto& ops = std::get<std::vector<ValidOp>>(validated);

  UploadResult result{ops.size(), 0};
  Transaction transaction(db_);
  rows_.take_touched_buckets();

  // The body is first folded into the final state of every row it touches; only the net
  // change is written. So a replayed upload (or one that sets a value and sets it back)
  // appends nothing and fires no rule.
  struct Touched {
    std::string table;
    std::string id;
    std::optional<StoredRow> stored;  // as read before this upload
    std::optional<Json> before;       // live data before this upload
    std::optional<Json> after;        // live data after it
    bool changed = false;             // after differs from before
  };
  std::vector<Touched> touched;
  std::map<std::pair<std::string, std::string>, std::size_t> position;
  for (std::size_t index = 0; index < ops.size(); ++index) {
    ValidOp& op = ops[index];
    const auto key = std::make_pair(op.table->name, op.id);
    auto found = position.find(key);
    if (found == position.end()) {
      const auto existing = rows_.find(op.table->name, op.id);
      if (existing && existing->organization_id != writer.organization_id)
        return refuse(index, "the row belongs to another workspace", 403);  // rolls back: nothing written yet
      touched.push_back({op.table->name, op.id, existing, existing ? existing->data : std::nullopt, std::nullopt});
      touched.back().after = touched.back().before;
      found = position.emplace(key, touched.size() - 1).first;
    }
    auto& state = touched[found->second].after;
    if (op.kind == OpKind::Delete) {
      state.reset();
      continue;
    }
    if (op.kind == OpKind::Patch && !state) continue;  // the row is gone: nothing to update
    // Each op is read once: its values move into the row.
    if (op.kind == OpKind::Put) state = Json::object();
    auto& row = state->get_ref<Json::object_t&>();
    for (auto& [name, value] : op.data.get_ref<Json::object_t&>()) {
      if (value.is_null()) row.erase(name);
      else row.insert_or_assign(name, std::move(value));
    }
    row.insert_or_assign("organizationId", writer.organization_id);
  }

  for (auto& t : touched) t.changed = t.before != t.after;

  try {
    // Writes first (each row was read above and nothing has touched it since), then
    // deletions with their dependants, so a dependant updated in the same upload still goes.
    for (const auto& t : touched) {
      if (!t.changed || !t.after) continue;
      if (rows_.put(writer.organization_id, t.table, t.id, *t.after, &t.stored)) ++result.changed;
    }
    for (const auto& t : touched) {
      if (!t.changed || t.after) continue;
      // Work list rather than recursion: subtask chains can be long.
      std::vector<std::pair<std::string, std::string>> pending{{t.table, t.id}};
      while (!pending.empty()) {
        auto [table, id] = std::move(pending.back());
        pending.pop_back();
        if (!rows_.remove(writer.organization_id, table, id)) continue;
        ++result.changed;
        for (const auto& d : kDependants)
          if (table == d.parent)
            for (auto& child : rows_.referencing(writer.organization_id, d.table, d.column, id))
              pending.emplace_back(d.table, std::move(child));
      }
    }
    // Rules see the upload's net changes, after all of them are written. Creations fire none,
    // and neither do rows a deletion has just taken with it.
    const auto still_there = [&](const Touched& t) {
      const auto now = rows_.find(t.table, t.id);
      return now && now->data;
    };
    for (const auto& t : touched) {
      if (!t.changed || !t.before || !t.after) continue;
      if (t.table == "Task" && text_of(*t.after, "status") != text_of(*t.before, "status") &&
          !text_of(*t.after, "status").empty() && still_there(t))
        automations_.task_status_changed(writer, t.id, *t.after);
      else if (t.table == "Deal" && text_of(*t.after, "stageId") != text_of(*t.before, "stageId") &&
               !text_of(*t.after, "stageId").empty() && still_there(t))
        automations_.deal_stage_changed(writer, t.id, *t.after);
    }
    transaction.commit();
  } catch (...) {
    rows_.take_touched_buckets();
    throw;
  }
  return result;
}

}  // namespace velmora::server
