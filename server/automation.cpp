/*
 * Turns one changed task or deal into the effects of its workspace's matching automation rules.
 * Both entry points walk the AutomationRule rows, skip a rule at the first test it fails, choose a
 * recipient, then add a notification or write rows through RowStore. Rows are loosely typed JSON,
 * so the small readers at the top turn missing or mistyped fields into empty text or nullopt
 * instead of throwing. Writes go straight to the store, and the task path reads the task again for
 * each rule, so later rules see what earlier ones wrote.
 */
#include "server/automation.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "server/clock.h"
#include "server/crypto.h"

namespace velmora::server {
namespace {

// A missing field, a null and a non-string all come back as empty text, so callers cannot tell
// them apart from a stored "".
std::string text_of(const Json& row, const char* name) {
  const auto it = row.find(name);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only JSON numbers count: the string "5" gives nullopt, just as a missing field does.
std::optional<double> number_of(const Json& row, const char* name) {
  const auto it = row.find(name);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

Json object_from_text(const Json& row, const char* name) {
  const std::string text = text_of(row, name);
  if (text.empty()) return Json::object();
  // With exceptions turned off, malformed text yields a discarded value; it is not an object, so
  // the next line maps it to {} too.
  auto parsed = Json::parse(text, nullptr, false);
  return parsed.is_object() ? parsed : Json::object();
}

bool rule_is_active(const Json& rule) {
  const auto value = number_of(rule, "isActive");
  return !value || *value != 0;
}

// A status outside the four known ones is shown as its raw text.
std::string status_label(const std::string& status) {
  if (status == "TODO") return "К выполнению";
  if (status == "IN_PROGRESS") return "В работе";
  if (status == "IN_REVIEW") return "На проверке";
  if (status == "DONE") return "Готово";
  return status;
}

std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::vector<std::string> parse_assignee_ids(const Json& value) {
  if (!value.is_string()) return {};
  const std::string text = trim(value.get<std::string>());
  std::vector<std::string> ids;
  if (text.empty() || text == "{}" || text == "[]") return ids;
  if (text.front() == '[') {
    const auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_array()) return ids;
    // Non-string elements are kept as their JSON text, so [7,"a"] gives "7" and "a". Order and
    // duplicates survive, and recipient() depends on that order.
    for (const auto& element : parsed) {
      std::string id = element.is_string() ? element.get<std::string>() : element.dump();
      if (!id.empty()) ids.push_back(std::move(id));
    }
    return ids;
  }
  if (text.front() == '{') {
    // The closing brace is optional: "{a,b}" (5 characters) takes 3 from index 1, and "{a,b" (4
    // characters) also takes 3, both giving "a,b".
    const std::string inner = text.substr(1, text.size() >= 2 && text.back() == '}' ? text.size() - 2 : text.size() - 1);
    std::size_t start = 0;
    // The <= allows one last pass after a trailing comma: for "a," start becomes 2, the size, and
    // the empty piece is dropped below.
    while (start <= inner.size()) {
      const auto comma = inner.find(',', start);
      // Trimming comes before the quotes are stripped, so blanks around a quoted id go while
      // blanks inside the quotes stay.
      std::string piece = trim(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!piece.empty() && piece.front() == '"') piece.erase(0, 1);
      if (!piece.empty() && piece.back() == '"') piece.pop_back();
      if (!piece.empty()) ids.push_back(piece);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return ids;
  }
  ids.push_back(text);
  return ids;
}

// Sorting must come first because std::unique drops only adjacent repeats: b, "", a, b becomes
// ["a","b"]. An empty list gives [].
std::string format_assignee_ids(std::vector<std::string> ids) {
  std::erase_if(ids, [](const std::string& id) { return id.empty(); });
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return Json(ids).dump();
}

// The workspace comparison keeps a rule or record that names a user of another workspace from
// reaching that user. A user without a numeric isActive counts as active.
bool Automations::is_active_member(const std::string& organization_id, const std::string& user_id) {
  if (user_id.empty()) return false;
  const auto row = rows_.find("User", user_id);
  if (!row || !row->data || row->organization_id != organization_id) return false;
  const auto active = number_of(*row->data, "isActive");
  return !active || *active != 0;
}

std::string Automations::recipient(const Writer& writer, const Json& rule,
                                   const std::vector<std::string>& responsible) {
  if (const std::string chosen = text_of(rule, "actionUserId"); is_active_member(writer.organization_id, chosen))
    return chosen;
  for (const auto& id : responsible)
    if (is_active_member(writer.organization_id, id)) return id;
  std::optional<std::pair<std::string, std::string>> owner;  // (name, id)
  for (const auto& [id, user] : rows_.rows(writer.organization_id, "User")) {
    if (text_of(user, "role") != "OWNER" || !is_active_member(writer.organization_id, id)) continue;
    // Pairs compare by name, then id, so owners who share a name still give the same choice
    // whatever order the rows come in.
    std::pair<std::string, std::string> candidate{text_of(user, "name"), id};
    if (!owner || candidate < *owner) owner = candidate;
  }
  // The writer is the last resort and is returned without the membership check.
  return owner ? owner->second : writer.user_id;
}

// Returns the new id so that the caller can link other rows to the task.
std::string Automations::create_task(const Writer& writer, const std::string& title, const std::string& description,
                                     const std::string& assignee, const std::optional<std::string>& due) {
  const std::string id = uuid_v4();
  const std::string now = now_iso();
  Json task = {{"title", title},
               {"description", description},
               {"status", "TODO"},
               {"priority", "MEDIUM"},
               {"assigneeIds", format_assignee_ids({assignee})},
               {"organizationId", writer.organization_id},
               {"createdAt", now},
               {"updatedAt", now}};
  // Without a deadline the dueDate key is left out of the row, not stored as null.
  if (due) task["dueDate"] = *due;
  rows_.put(writer.organization_id, "Task", id, task);
  return id;
}

void Automations::task_status_changed(const Writer& writer, const std::string& task_id, const Json& task) {
  const std::string status = text_of(task, "status");
  const std::string priority = text_of(task, "priority");
  for (const auto& [rule_id, rule] : rows_.rows(writer.organization_id, "AutomationRule")) {
    if (!rule_is_active(rule) || text_of(rule, "triggerType") != "TASK_STATUS_CHANGED" ||
        text_of(rule, "triggerValue") != status)
      continue;
    const Json conditions = object_from_text(rule, "conditions");
    // A missing, empty or non-array priorities value sets no restriction.
    if (const auto p = conditions.find("priorities"); p != conditions.end() && p->is_array() && !p->empty()) {
      if (std::none_of(p->begin(), p->end(), [&](const Json& v) { return v.is_string() && v == priority; }))
        continue;
    }
    // Current state of the task: an earlier rule of this upload may have changed it.
    const auto current = rows_.find("Task", task_id);
    // Ends the whole loop, not just this rule: once the task is gone or belongs elsewhere, no
    // later rule has anything to act on.
    if (!current || !current->data || current->organization_id != writer.organization_id) return;
    const Json& now_task = *current->data;
    const auto assignees = parse_assignee_ids(now_task.value("assigneeIds", Json()));
    const std::string to = recipient(writer, rule, assignees);
    const std::string action = text_of(rule, "actionType");
    if (action == "NOTIFY_USER") {
      notifications_.add({to, "Задача «" + text_of(now_task, "title") + "»: " + status_label(status),
                          "Правило «" + text_of(rule, "name") + "»", "/tasks/" + task_id},
                         now_iso());
    } else if (action == "ASSIGN_TASK") {
      auto ids = assignees;
      // Skipping the write leaves updatedAt alone. This is the usual outcome when the recipient
      // was itself taken from the assignees.
      if (std::find(ids.begin(), ids.end(), to) != ids.end()) continue;
      ids.push_back(to);
      Json updated = now_task;
      // Formatting sorts the ids, so the first assignee can change: adding c to ["m"] stores
      // ["c","m"], and a later rule that falls back to the assignees tries c first.
      updated["assigneeIds"] = format_assignee_ids(ids);
      updated["updatedAt"] = now_iso();
      rows_.put(writer.organization_id, "Task", task_id, updated);
    }
    // CREATE_FOLLOW_UP_REMINDER belongs to deal triggers; on a task trigger it does nothing.
  }
}

void Automations::deal_stage_changed(const Writer& writer, const std::string& deal_id, const Json& deal) {
  const std::string stage_id = text_of(deal, "stageId");
  // The id stands in for the name when the stage is not found in this workspace.
  std::string stage_name = stage_id;
  // Only a stage of the writer's own workspace lends its name: a rule or a deal may name any id.
  if (const auto stage = rows_.find("Stage", stage_id);
      stage && stage->data && stage->organization_id == writer.organization_id)
    stage_name = text_of(*stage->data, "name");
  const std::string title = text_of(deal, "title");
  const auto budget = number_of(deal, "budget");
  for (const auto& [rule_id, rule] : rows_.rows(writer.organization_id, "AutomationRule")) {
    if (!rule_is_active(rule) || text_of(rule, "triggerType") != "DEAL_STAGE_CHANGED" ||
        text_of(rule, "triggerValue") != stage_id)
      continue;
    const Json conditions = object_from_text(rule, "conditions");
    const auto min = number_of(conditions, "budgetMin");
    const auto max = number_of(conditions, "budgetMax");
    // Besides skipping the rule, this guarantees that budget holds a value where the next two
    // lines dereference it. Both bounds are inclusive: with 1000 and 5000, a budget of 5000
    // passes.
    if ((min || max) && !budget) continue;
    if (min && *budget < *min) continue;
    if (max && *budget > *max) continue;
    // A deal without an owner passes an empty id, which is_active_member rejects, so the choice
    // moves on to the workspace owners.
    const std::string to = recipient(writer, rule, {text_of(deal, "ownerId")});
    const std::string action = text_of(rule, "actionType");
    const std::string link = "/deals/" + deal_id;
    const std::string rule_note = "Правило «" + text_of(rule, "name") + "»";
    if (action == "NOTIFY_USER") {
      notifications_.add({to, "Сделка «" + title + "»: " + stage_name, rule_note, link}, now_iso());
    } else if (action == "ASSIGN_TASK") {
      create_task(writer, "Сделка «" + title + "»: " + stage_name, rule_note + ". Сделка: " + link, to, std::nullopt);
    } else if (action == "CREATE_FOLLOW_UP_REMINDER") {
      const Json config = object_from_text(rule, "actionConfig");
      double days = number_of(config, "days").value_or(1.0);
      // Must run before the cap, since std::min would let a NaN through. Zero is accepted and
      // makes the task due at once.
      if (!std::isfinite(days) || days < 0) days = 1.0;
      // The cap keeps the product below at about 3.15e12 milliseconds, well within int64.
      days = std::min(days, 36500.0);
      std::string text = trim(text_of(config, "text"));
      if (text.empty()) text = "Follow-up: " + title;
      // Half a day, 0.5, becomes 43200000 ms. The one computed value serves as both the task's
      // deadline and the reminder's time, so the two match exactly.
      const std::string due = iso_from_millis(now_millis() + static_cast<std::int64_t>(std::llround(days * 86400000.0)));
      const std::string task_id = create_task(
          writer, text, "Напоминание по сделке «" + title + "» (" + stage_name + "). " + rule_note + ". Сделка: " + link,
          to, due);
      // Written after the task because the reminder needs its id.
      rows_.put(writer.organization_id, "TaskReminder", uuid_v4(),
                Json{{"taskId", task_id},
                     {"remindAt", due},
                     {"leadMinutes", 0},
                     {"notified", 0},
                     {"organizationId", writer.organization_id},
                     {"createdAt", now_iso()}});
    }
  }
}

}  // namespace velmora::server
