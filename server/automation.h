#pragma once
// Automation rules (`AutomationRule` rows) run inside the upload transaction that changed a
// task's status or a deal's stage, so their effects reach the clients with that change.
//
// Trigger: a change, not a creation. A task fires TASK_STATUS_CHANGED when an existing task's
// `status` takes a new value equal to the rule's `triggerValue`; a deal fires
// DEAL_STAGE_CHANGED when an existing deal's `stageId` takes a new value equal to it.
// A rule runs when `isActive` is not 0 (NULL counts as active) and its conditions hold:
// task rules with a non-empty `priorities` array need the task's priority in it; deal rules
// need `budgetMin` ≤ budget and/or budget ≤ `budgetMax` (a deal without budget fails any
// bound). Conditions that do not read as a JSON object count as none.
//
// Recipient: `actionUserId` when it names an active member of the workspace; otherwise the
// default recipient: the record's responsible person (the task's first assignee who is an
// active member, or the deal's `ownerId`), else the workspace's first active OWNER (by
// name), else the member whose upload made the change.
//
// Actions:
//  - NOTIFY_USER: a notification to the recipient, linking /tasks/<id> or /deals/<id>.
//  - ASSIGN_TASK: task trigger: the recipient joins the task's assignees. Deal trigger: a new
//    task "Сделка «title»: stage" assigned to the recipient.
//  - CREATE_FOLLOW_UP_REMINDER (deal trigger only; ignored on a task trigger): a new task for
//    the recipient titled with the rule's `text` (else "Follow-up: <deal title>"), due `days`
//    days after the change (fractions allowed; missing or unreadable days count as 1), with a
//    reminder at its deadline and a link to the deal in its description.
// Rows the rules create or change never trigger rules themselves.
#include <string>

#include "server/notifications.h"
#include "server/store.h"

namespace velmora::server {

struct Writer {
  std::string organization_id;
  std::string user_id;
  std::string role;
};

class Automations {
 public:
  Automations(RowStore& rows, Notifications& notifications) : rows_(rows), notifications_(notifications) {}

  void task_status_changed(const Writer& writer, const std::string& task_id, const Json& task);
  void deal_stage_changed(const Writer& writer, const std::string& deal_id, const Json& deal);

 private:
  std::string recipient(const Writer& writer, const Json& rule, const std::vector<std::string>& responsible);
  bool is_active_member(const std::string& organization_id, const std::string& user_id);
  std::string create_task(const Writer& writer, const std::string& title, const std::string& description,
                          const std::string& assignee, const std::optional<std::string>& due);

  RowStore& rows_;
  Notifications& notifications_;
};

// Reads a task's `assigneeIds` text the way the interface does: a JSON array, a brace list
// "{a,b}", or a single id; empty or unreadable text gives no ids.
std::vector<std::string> parse_assignee_ids(const Json& value);
// A sorted JSON array text without empties or duplicates.
std::string format_assignee_ids(std::vector<std::string> ids);

}  // namespace velmora::server
