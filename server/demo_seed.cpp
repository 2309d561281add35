/*
 * Fills an empty database with two related demo workspaces, an agency and a marketing company, in
 * one transaction. seed_demo() builds a Seeder for each; the add_* helpers turn spec tables into
 * rows through Seeder::put() and append new ids to a Seeded, from which later steps take users,
 * companies, contacts, deals and tasks. Both Seeders share one random generator with a fixed seed,
 * so the order and number of draws decide the ids that follow. The steps are thus bound twice: by
 * the rows they refer to and by the draws they make.
 */
#include "server/demo_seed.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "server/app.h"
#include "server/automation.h"
#include "server/clock.h"

namespace velmora::server {
namespace {

constexpr std::int64_t kDay = 86400000;

// Builds one workspace. Ids come from a seeded generator, so every seeded database holds
// the same ids; instants are placed relative to the moment of seeding.
class Seeder {
 public:
  // Keeps references to the app and the generator, so both must outlive it. The instant is a copy,
  // which gives all calls of at() the same base however long the seeding takes.
  Seeder(App& app, std::mt19937_64& random, std::int64_t now) : app_(app), random_(random), now_(now) {}

  // Creates the workspace under the next id; every row put afterwards belongs to it.
  void open_workspace(const char* name) {
    // Must run before the first put(), which stamps this id on the row it writes. It is also the
    // first draw a workspace makes.
    org_ = id();
    app_.accounts().create_organization(org_, name);
  }

  std::string id() {
    std::uniform_int_distribution<std::uint64_t> d;
    char text[40];
    // One id takes two 64-bit draws. The first gives the leading groups of 8 and 4 digits and,
    // from its low 12 bits, the three digits after the fixed version digit 4; the second gives the
    // last two groups.
    const std::uint64_t a = d(random_), b = d(random_);
    // 0x8000 combined with 14 random bits lies in 0x8000 to 0xbfff, so the fourth group starts
    // with 8, 9, a or b, as a version 4 UUID needs. The text has 36 characters, so 40 bytes leave
    // room for the NUL.
    std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-%04llx-%012llx", static_cast<unsigned long long>(a >> 32),
                  static_cast<unsigned long long>((a >> 16) & 0xffff), static_cast<unsigned long long>(a & 0xfff),
                  static_cast<unsigned long long>(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return text;
  }

  // Uniform over 0 to count - 1, both included. count must be at least 1, because the distribution
  // needs a lower bound no greater than its upper one; callers that pass a container's size rely
  // on it being filled.
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
  // Draws whatever the answer is. Changing p can still change which optional rows appear and,
  // through their ids, everything seeded after them.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

  // Instants: `days` before (negative: after) now, at the given UTC hour.
  std::string at(double days_ago, int hour_utc = -1) const {
    // The number of days may be a fraction or negative: 0.5 is twelve hours back, -2 is two days
    // ahead.
    std::int64_t t = now_ - static_cast<std::int64_t>(days_ago * kDay);
    // Dividing and multiplying by kDay drops the time of day in UTC, then the hour is added.
    // Seeded at 2026-01-15T18:30Z, at(1, 9) gives 2026-01-14T09:00:00.000Z. With the default of -1
    // the time of day stays as it is.
    if (hour_utc >= 0) t = (t / kDay) * kDay + hour_utc * 3600000LL;
    return iso_from_millis(t);
  }
  std::string now() const { return iso_from_millis(now_); }

  // The one way rows are written: into the workspace, under a generated id unless one is given.
  std::string put(const std::string& table, Json data, std::string row_id = {}) {
    // The caller's data is evaluated before this call, so a row's random fields are drawn first
    // and its id after them. data is a copy, so adding the organization leaves the caller's object
    // as it was.
    if (row_id.empty()) row_id = id();
    data["organizationId"] = org_;
    app_.rows().put(org_, table, row_id, data);
    return row_id;
  }

  const std::string& org() const { return org_; }
  App& app() { return app_; }

 private:
  App& app_;
  std::string org_;
  std::mt19937_64& random_;
  std::int64_t now_;
};

// What one workspace's seed has made so far, for the parts that refer to it.
struct Seeded {
  // Ids are appended in creation order and later code finds rows by position, such as users[2] for
  // the agency's manager. Inserting an entry in the middle of a spec table therefore moves what
  // those positions mean.
  std::vector<std::string> users;
  std::vector<std::string> names;  // of `users`, in the same order
  std::vector<std::string> companies;
  std::vector<std::pair<std::string, std::string>> contacts;  // (id, companyId)
  std::vector<std::string> stages;                             // of the default pipeline
  std::vector<std::string> deals;
  // Top-level tasks only: add_tasks() leaves subtasks out, which keeps these positions in step
  // with the spec tables.
  std::vector<std::string> tasks;
  std::vector<std::string> projects;
  std::vector<std::string> leads;
};

using AccountIds = std::vector<std::pair<std::string, std::string>>;  // (email, account id), across workspaces

// One line of a members table. The email is the key that ties a person in two workspaces to one
// account, while name, role, job, rate and goal go on the User row and may differ between
// workspaces.
struct Person {
  const char* name;
  const char* email;
  const char* role;
  const char* job;
  double rate;
  double goal;
  bool active;
};

// An account is shared across workspaces; a User row stands for the person inside one of them. The
// owner appears in both member tables with the same email, so the second pass finds the account
// made by the first and adds just a User row and a membership.
void add_members(Seeder& s, Seeded& out, const std::vector<Person>& people, const std::string& password,
                 AccountIds& accounts) {
  for (const auto& p : people) {
    std::string account_id;
    for (const auto& [email, existing] : accounts)
      if (email == p.email) account_id = existing;
    // An account is created, with the given password, for an email not met before. Recording it
    // here is what lets the second workspace find it, so both calls must be given the same list.
    if (account_id.empty()) {
      account_id = s.app().accounts().create_account(p.email, password);
      accounts.emplace_back(p.email, account_id);
    }
    Json user = {{"name", p.name}, {"email", p.email}, {"role", p.role}, {"isActive", p.active ? 1 : 0},
                 {"jobTitle", p.job}, {"hourlyRate", p.rate}, {"monthlyRevenueGoal", p.goal}};
    // Written before the membership, which names this id.
    const std::string user_id = s.put("User", user);
    s.app().accounts().add_member(account_id, s.org(), user_id);
    // Ids and names are pushed as a pair, because callers use one position for both lists.
    out.users.push_back(user_id);
    out.names.emplace_back(p.name);
  }
}

// type is OPEN, WON or LOST, and probability runs from 0 to 1. add_deals() doesn't read type: it
// takes the last two stages as won and lost, so a stage table must agree with that order.
struct StageSpec {
  const char* name;
  const char* color;
  const char* type;
  double probability;
};

std::vector<std::string> stage_names(const std::vector<StageSpec>& stages) {
  std::vector<std::string> names;
  for (const auto& st : stages) names.emplace_back(st.name);
  return names;
}

// The two lists are one apart. ids[0] is the pipeline, so the stage named stage_names[k] has the
// id ids[k + 1].
struct Pipeline {
  std::vector<std::string> ids;  // [pipeline, stage...]
  std::vector<std::string> stage_names;
};

// Writes the pipeline before its stages, which carry its id, and numbers the stages from 0 in
// table order. Seven stages return 8 ids and 7 names. The date, 120 days ago, lies before the
// oldest deal add_deals() can make, which is 114 days old.
Pipeline add_pipeline(Seeder& s, const char* name, bool is_default, int order, const std::vector<StageSpec>& stages) {
  const std::string pipeline = s.put("Pipeline", {{"name", name}, {"isDefault", is_default ? 1 : 0}, {"order", order},
                                                  {"createdAt", s.at(120)}, {"updatedAt", s.at(120)}});
  std::vector<std::string> ids{pipeline};
  int position = 0;
  for (const auto& st : stages)
    ids.push_back(s.put("Stage", {{"name", st.name}, {"color", st.color}, {"order", position++}, {"type", st.type},
                                  {"probability", st.probability}, {"pipelineId", pipeline}}));
  return {ids, stage_names(stages)};
}

struct CompanySpec {
  const char* name;
  const char* industry;
  const char* website;
  const char* phone;
  const char* address;
};

struct ContactSpec {
  const char* first;
  const char* last;
  const char* position;
};

// The pool that add_companies() walks through in order, starting over after the last entry. The
// names also become e-mail addresses, so a letter that is new here needs its own entry in the
// table of translit().
const std::array<ContactSpec, 30> kContacts = {{
    {"Алексей", "Петров", "Генеральный директор"}, {"Ольга", "Кузнецова", "Директор по маркетингу"},
    {"Сергей", "Васильев", "Руководитель ИТ"},     {"Наталья", "Попова", "Менеджер проектов"},
    {"Андрей", "Соловьёв", "Коммерческий директор"}, {"Юлия", "Михайлова", "Бренд-менеджер"},
    {"Максим", "Николаев", "Продакт-менеджер"},     {"Татьяна", "Зайцева", "Главный бухгалтер"},
    {"Владимир", "Павлов", "Основатель"},          {"Елена", "Семёнова", "HR-директор"},
    {"Роман", "Голубев", "Технический директор"},   {"Ирина", "Виноградова", "SMM-специалист"},
    {"Артём", "Богданов", "Руководитель отдела продаж"}, {"Светлана", "Воробьёва", "Офис-менеджер"},
    {"Константин", "Фролов", "Директор по развитию"}, {"Анастасия", "Егорова", "Маркетолог"},
    {"Михаил", "Белов", "Финансовый директор"},     {"Дарья", "Тарасова", "Контент-менеджер"},
    {"Евгений", "Комаров", "Руководитель e-commerce"}, {"Ксения", "Орлова", "PR-менеджер"},
    {"Денис", "Киселёв", "Операционный директор"},  {"Валерия", "Макарова", "Аналитик"},
    {"Григорий", "Андреев", "Владелец"},            {"Полина", "Ковалёва", "Менеджер по закупкам"},
    {"Илья", "Ильин", "Руководитель поддержки"},    {"Вера", "Гусева", "Директор"},
    {"Никита", "Титов", "Разработчик"},             {"Алина", "Кудрявцева", "Дизайнер"},
    {"Фёдор", "Баранов", "Юрист"},                  {"Людмила", "Куликова", "Ассистент директора"},
}};

// Latin spelling of a Russian name for demo e-mail addresses (ivan.petrov@…).
std::string translit(std::string_view cyrillic) {
  // Works on the UTF-8 bytes without decoding them: each key is one letter, two bytes long.
  // Capitals map to lower case, and the hard and soft signs map to nothing, so Ольга becomes olga.
  static const std::pair<const char*, const char*> table[] = {
      {"а", "a"}, {"б", "b"}, {"в", "v"}, {"г", "g"}, {"д", "d"}, {"е", "e"}, {"ё", "e"}, {"ж", "zh"},
      {"з", "z"}, {"и", "i"}, {"й", "y"}, {"к", "k"}, {"л", "l"}, {"м", "m"}, {"н", "n"}, {"о", "o"},
      {"п", "p"}, {"р", "r"}, {"с", "s"}, {"т", "t"}, {"у", "u"}, {"ф", "f"}, {"х", "kh"}, {"ц", "ts"},
      {"ч", "ch"}, {"ш", "sh"}, {"щ", "sch"}, {"ъ", ""}, {"ы", "y"}, {"ь", ""}, {"э", "e"}, {"ю", "yu"},
      {"я", "ya"}, {"А", "a"}, {"Б", "b"}, {"В", "v"}, {"Г", "g"}, {"Д", "d"}, {"Е", "e"}, {"Ж", "zh"},
      {"З", "z"}, {"И", "i"}, {"К", "k"}, {"Л", "l"}, {"М", "m"}, {"Н", "n"}, {"О", "o"}, {"П", "p"},
      {"Р", "r"}, {"С", "s"}, {"Т", "t"}, {"У", "u"}, {"Ф", "f"}, {"Х", "kh"}, {"Ц", "ts"}, {"Ч", "ch"},
      {"Ш", "sh"}, {"Э", "e"}, {"Ю", "yu"}, {"Я", "ya"}};
  std::string out;
  std::size_t i = 0;
  while (i < cyrillic.size()) {
    // A flag rather than a look at what was added, because ъ and ь match and add nothing.
    bool matched = false;
    for (const auto& [from, to] : table) {
      const std::string_view f(from);
      // Near the end substr() returns what is left; if that is shorter than the key, it doesn't
      // match.
      if (cyrillic.substr(i, f.size()) == f) {
        out += to;
        i += f.size();
        matched = true;
        break;
      }
    }
    // A byte without an entry, such as a Latin letter or a hyphen, is copied as it is. i moves
    // forward in both cases, so the loop ends.
    if (!matched) out.push_back(cyrillic[i++]);
  }
  return out;
}

std::string contact_email(const ContactSpec& c, const char* website) {
  std::string domain = website;
  if (const auto slash = domain.find("//"); slash != std::string::npos) domain = domain.substr(slash + 2);
  return translit(c.first) + "." + translit(c.last) + "@" + domain;
}

// Each company gets from 1 to contacts_each contacts, so contacts_each must be at least 1. After a
// table with any company in it, out.contacts is not empty, which add_deals() relies on without
// checking.
void add_companies(Seeder& s, Seeded& out, const std::vector<CompanySpec>& companies, int contacts_each) {
  // Starts somewhere in the first ten entries and then runs on from company to company, so a
  // person comes up again only after all 30 have been used.
  std::size_t next_contact = static_cast<std::size_t>(s.pick(10));
  for (const auto& c : companies) {
    // 90 to 289 days ago. The contacts share this instant, so none is older than its company.
    const std::string created = s.at(90 + s.pick(200));
    const std::string company = s.put("Company", {{"name", c.name}, {"industry", c.industry}, {"website", c.website},
                                                  {"phone", c.phone}, {"address", c.address}, {"createdAt", created},
                                                  {"updatedAt", created}});
    out.companies.push_back(company);
    const int n = 1 + s.pick(contacts_each);
    for (int i = 0; i < n; ++i) {
      const auto& p = kContacts[next_contact++ % kContacts.size()];
      // The random parts of the phone are 10 to 98, 100 to 998, 10 to 98 and 10 to 98, so each
      // keeps its width without padding.
      const std::string contact = s.put(
          "Contact", {{"firstName", p.first}, {"lastName", p.last}, {"position", p.position},
                      {"email", contact_email(p, c.website)},
                      {"phone", "+7 9" + std::to_string(10 + s.pick(89)) + " " + std::to_string(100 + s.pick(899)) +
                                    "-" + std::to_string(10 + s.pick(89)) + "-" + std::to_string(10 + s.pick(89))},
                      {"companyId", company}, {"createdAt", created}, {"updatedAt", created}});
      out.contacts.emplace_back(contact, company);
    }
  }
}

struct ServiceSpec {
  const char* name;
  const char* sku;
  const char* unit;
  double price;
};

// (id, spec); the specs must outlive it.
using Catalog = std::vector<std::pair<std::string, const ServiceSpec*>>;

// Returns each new id with a pointer to its spec, so that add_deals() and add_invoices() can copy
// name and price into their lines without reading the row back.
Catalog add_catalog(Seeder& s, const std::vector<ServiceSpec>& items) {
  Catalog ids;
  // Iterates by reference because the address of item is kept; a copy would be gone after each
  // turn of the loop.
  for (const auto& item : items)
    ids.emplace_back(s.put("ServiceItem", {{"name", item.name}, {"sku", item.sku}, {"unit", item.unit},
                                           {"price", item.price}, {"createdAt", s.at(150)}}),
                     &item);
  return ids;
}

// Twenty titles, which add_deals() takes in order and numbers once they repeat.
const char* kDealTitles[] = {
    "Редизайн корпоративного сайта", "Интернет-магазин на маркетплейсе", "Мобильное приложение для клиентов",
    "Лендинг для запуска продукта", "Поддержка и развитие сайта", "Брендбук и фирменный стиль",
    "SEO-продвижение на полгода", "Контекстная реклама Яндекс Директ", "Чат-бот в Telegram",
    "Личный кабинет дилера", "Интеграция с 1С", "Аудит юзабилити", "Видеоролик о компании",
    "Каталог продукции с фильтрами", "Ведение соцсетей", "Промо-сайт к выставке", "Email-рассылки и CRM-маркетинг",
    "Портал для сотрудников", "Дизайн упаковки", "Аналитика и сквозная отчётность",
};

const char* kLostReasons[] = {"Выбрали другого подрядчика", "Нет бюджета в этом году", "Проект заморожен",
                              "Не устроили сроки", "Пропал контакт"};

const char* kNotes[] = {
    "Клиент просит прислать кейсы похожих проектов.", "Созвонились, обсудили сроки и этапы.",
    "Отправили коммерческое предложение на почту.", "Ждём обратную связь от юристов клиента.",
    "Нужно уточнить объём работ по интеграции.", "Клиент доволен прототипом, согласовали дизайн главной.",
};

// Makes count deals with their activities and lines, and appends the deal ids to out.deals.
// out.contacts and owners must not be empty, author_names must match owners position by position,
// and the pipeline needs at least three stages, one open and the two closing ones. An empty
// catalog is allowed and gives deals without lines.
void add_deals(Seeder& s, Seeded& out, const Pipeline& into, int count, const Catalog& catalog,
               const std::vector<std::string>& owners, const std::vector<std::string>& author_names) {
  // pipeline = [pipelineId, stage ids in order]; the last two stages are WON and LOST.
  const auto& pipeline = into.ids;
  const auto& stage_names = into.stage_names;
  // Leaves out the pipeline id at the front. With the agency's 7 stages, indexes 0 to 4 are open,
  // 5 is won and 6 is lost; with 4 stages, 0 and 1 are open.
  const std::size_t stage_count = pipeline.size() - 1;
  for (int i = 0; i < count; ++i) {
    // Two thirds open, the rest won or lost.
    std::size_t stage_index;
    // Rolls 0 to 63 give an open stage chosen evenly, 64 to 83 a win and 84 to 99 a loss, so 64,
    // 20 and 16 percent. Only the open case needs a second draw.
    const int roll = s.pick(100);
    if (roll < 64) stage_index = static_cast<std::size_t>(s.pick(static_cast<int>(stage_count - 2)));
    else if (roll < 84) stage_index = stage_count - 2;
    else stage_index = stage_count - 1;
    const bool won = stage_index == stage_count - 2;
    const bool lost = stage_index == stage_count - 1;
    const std::string& stage = pipeline[1 + stage_index];
    // Created 5 to 114 days ago. The factor below runs from 0.1 to 0.892, so the last change falls
    // after the creation and before now: 50 days with a pick of 50 gives 50 * 0.5 = 25 days ago.
    const double created_ago = 5 + s.pick(110);
    const double changed_ago = created_ago * (0.1 + 0.8 * s.pick(100) / 100.0);
    // Contact and company come from one pair, so a deal's contact belongs to the deal's company.
    const auto& contact = out.contacts[static_cast<std::size_t>(s.pick(static_cast<int>(out.contacts.size())))];
    // Repeating RUB sets the odds: six in nine, against one in nine for each other currency. The
    // argument of pick() below must follow the length of this list.
    static const char* currencies[] = {"RUB", "RUB", "RUB", "RUB", "RUB", "RUB", "USD", "EUR", "USDT"};
    const std::string currency = currencies[s.pick(9)];
    // 80000 to 1979000 in steps of 1000 for RUB, 1500 to 29400 in steps of 100 for the others.
    double budget = (currency == "RUB" ? 1000.0 * (80 + s.pick(1900)) : 100.0 * (15 + s.pick(280)));
    // One index serves both owners and author_names, so the activities carry the name of the
    // deal's owner.
    const std::size_t owner_index = static_cast<std::size_t>(s.pick(static_cast<int>(owners.size())));
    // Titles go round. Deals 0 to 19 take them plain, and later ones get a number: deal 45 has
    // title 45 % 20 = 5 with "этап 3", from 45 / 20 + 1.
    Json deal = {{"title", std::string(kDealTitles[i % std::size(kDealTitles)]) +
                               (i >= static_cast<int>(std::size(kDealTitles)) ? " — этап " + std::to_string(i / std::size(kDealTitles) + 1) : "")},
                 {"description", "Запрос пришёл через сайт. Нужна оценка и план работ."},
                 {"budget", budget}, {"budgetOriginal", budget}, {"budgetCurrency", currency},
                 {"pipelineId", pipeline[0]}, {"stageId", stage}, {"ownerId", owners[owner_index]},
                 {"companyId", contact.second}, {"contactId", contact.first},
                 {"stageChangedAt", s.at(changed_ago)}, {"createdAt", s.at(created_ago)},
                 {"updatedAt", s.at(changed_ago)}};
    // Open deals only. The negative argument puts the date 7 to 66 days ahead, at midnight UTC.
    if (!won && !lost) deal["expectedCloseAt"] = s.at(-(7 + s.pick(60)), 0);
    // A win sets both instants to the last change, while a loss sets closedAt and a reason but no
    // wonAt.
    if (won) {
      deal["wonAt"] = s.at(changed_ago);
      deal["closedAt"] = s.at(changed_ago);
    }
    if (lost) {
      deal["closedAt"] = s.at(changed_ago);
      deal["lostReason"] = kLostReasons[s.pick(static_cast<int>(std::size(kLostReasons)))];
    }
    // Four in five deals get custom fields. The keys and the four source values are those that
    // agency_pipelines() defines, so a change in one place needs the same in the other. A field
    // that isn't drawn is left out rather than set to null.
    if (s.chance(0.8)) {
      Json custom = Json::object();
      static const char* sources[] = {"Сайт", "Рекомендация", "Выставка", "Холодный звонок"};
      custom["source"] = sources[s.pick(4)];
      // The number follows i, so it is unique within one call: deal 7 gets "Д-2026/107".
      if (s.chance(0.5)) custom["contractNumber"] = "Д-" + std::to_string(2026) + "/" + std::to_string(100 + i);
      if (s.chance(0.4)) custom["nps"] = 6 + s.pick(5);
      // The first ten characters of the ISO text are the date alone, here 3 to 32 days ahead.
      if (s.chance(0.3)) custom["kickoffDate"] = s.at(-(3 + s.pick(30))).substr(0, 10);
      if (s.chance(0.5)) custom["ndaSigned"] = true;
      // Stored as JSON text inside the row, not as a nested object, so it has to be serialised
      // after the last field is set.
      deal["customFields"] = custom.dump();
    }
    const std::string deal_id = s.put("Deal", deal);
    out.deals.push_back(deal_id);
    const std::string author = author_names[owner_index];
    s.put("DealActivity", {{"type", "CREATED"}, {"message", "Сделка создана"}, {"isPinned", 0},
                           {"authorName", author}, {"dealId", deal_id}, {"createdAt", s.at(created_ago)}});
    // The note is dated midway between creation and last change: 40 and 10 days ago give 25. It
    // therefore sorts after the CREATED entry and before the stage entry.
    if (s.chance(0.6))
      s.put("DealActivity", {{"type", "NOTE"}, {"message", kNotes[s.pick(static_cast<int>(std::size(kNotes)))]},
                             {"isPinned", s.chance(0.3) ? 1 : 0}, {"authorName", author}, {"dealId", deal_id},
                             {"createdAt", s.at((created_ago + changed_ago) / 2)}});
    // A deal in the first stage hasn't moved, so it gets no such entry. The others get one at the
    // time of the last change, with type and message filled in by outcome.
    if (stage_index > 0) {
      Json activity = {{"authorName", author}, {"isPinned", 0}, {"dealId", deal_id}, {"createdAt", s.at(changed_ago)}};
      if (won) activity.update({{"type", "WON"}, {"message", "Сделка выиграна"}});
      else if (lost) activity.update({{"type", "LOST"}, {"message", "Сделка проиграна"}});
      else activity.update({{"type", "STAGE_CHANGED"}, {"message", "→ " + stage_names[stage_index]}});
      s.put("DealActivity", activity);
    }
    // Seven in ten deals get 1 to 3 lines. Each line draws its service anew, so one service can
    // come up twice in a deal.
    if (!catalog.empty() && s.chance(0.7)) {
      const int lines = 1 + s.pick(3);
      for (int l = 0; l < lines; ++l) {
        const auto& [service_id, service] = catalog[static_cast<std::size_t>(s.pick(static_cast<int>(catalog.size())))];
        // Services priced below 20000 come in quantities of 1 to 20, dearer ones in 1 to 3. Name
        // and price are copied next to the service's id, so the line can be read without the
        // catalog.
        s.put("DealItem", {{"name", service->name}, {"quantity", 1 + s.pick(service->price < 20000 ? 20 : 3)},
                           {"price", service->price}, {"order", l}, {"dealId", deal_id}, {"serviceItemId", service_id}});
      }
    }
  }
}

struct LeadSpec {
  const char* name;
  const char* source;
  const char* status;
  const char* message;
  // An empty string when there is none. It must not be null, since add_leads() reads its first
  // character.
  const char* campaign;
};

// owners must not be empty. Runs after add_deals(), because a CONVERTED lead links to an existing
// deal and contact; without deals such a lead is written with no link.
void add_leads(Seeder& s, Seeded& out, const std::vector<LeadSpec>& leads, const std::vector<std::string>& owners) {
  int n = 0;
  for (const auto& l : leads) {
    const double ago = 1 + s.pick(60);
    // n is raised here, so addresses start at lead1 and the links below see the raised value. The
    // update has half the age of the lead: created 40 days ago, updated 20 days ago.
    Json lead = {{"name", l.name}, {"source", l.source}, {"status", l.status}, {"message", l.message},
                 {"email", "lead" + std::to_string(++n) + "@mail.example"},
                 {"phone", "+7 9" + std::to_string(10 + s.pick(89)) + " " + std::to_string(100 + s.pick(899)) + "-" +
                               std::to_string(10 + s.pick(89)) + "-" + std::to_string(10 + s.pick(89))},
                 {"score", 10 + s.pick(90)}, {"scoreReason", "Оценка по заполненности заявки и бюджету"},
                 {"ownerId", owners[static_cast<std::size_t>(s.pick(static_cast<int>(owners.size())))]},
                 {"createdAt", s.at(ago)}, {"updatedAt", s.at(ago / 2)}};
    if (*l.campaign) lead["campaign"] = l.campaign;
    // n counts from 1 at this point, so the agency's eighth lead, its first converted one, takes
    // deals[8]. The remainder keeps the index in range when there are fewer deals than leads.
    // Contacts need no check of their own, as add_deals() can't make a deal without one.
    if (std::string(l.status) == "CONVERTED" && !out.deals.empty()) {
      lead["convertedDealId"] = out.deals[static_cast<std::size_t>(n) % out.deals.size()];
      lead["contactId"] = out.contacts[static_cast<std::size_t>(n) % out.contacts.size()].first;
    }
    out.leads.push_back(s.put("Lead", lead));
  }
}

struct TaskSpec {
  const char* title;
  const char* status;
  const char* priority;
  double due_in_days;  // negative: overdue
  double estimate;
  // Each title becomes a Task row with a parentId, while the checklist entries become
  // ChecklistItem rows.
  std::vector<const char*> subtasks;
  std::vector<const char*> checklist;
};

const char* kComments[] = {
    "Посмотрел, в целом ок. Пара правок по отступам.", "Клиент просит ускорить, можем успеть к пятнице?",
    "Загрузил макеты в общую папку.", "Нужен доступ к хостингу, запросил у клиента.",
    "Готово, проверьте, пожалуйста.", "Перенёс срок: ждём контент от клиента.",
    "Добавил тесты на оплату.", "Согласовали с заказчиком, двигаемся дальше.",
};

// Writes each task and then the rows that hang on it, which need its id: subtasks, checklist,
// comments, a reminder and time logs. team must not be empty, and team_names must match it
// position by position. An empty project gives tasks without a projectId.
void add_tasks(Seeder& s, Seeded& out, const std::string& project, const std::vector<TaskSpec>& tasks,
               const std::vector<std::string>& team, const std::vector<std::string>& team_names) {
  for (const auto& t : tasks) {
    const double created_ago = 3 + s.pick(40);
    const std::size_t a = static_cast<std::size_t>(s.pick(static_cast<int>(team.size())));
    std::vector<std::string> assignees{team[a]};
    // A quarter of the tasks get a second assignee, the next in the team. In a team of four, a = 3
    // wraps round to team[0]; the two differ in any team of two or more.
    if (s.chance(0.25)) assignees.push_back(team[(a + 1) % team.size()]);
    // due_in_days counts forwards and at() counts backwards, hence the minus: 4 gives 09:00 UTC
    // four days ahead, -10 gives ten days ago.
    Json task = {{"title", t.title}, {"status", t.status}, {"priority", t.priority},
                 {"dueDate", s.at(-t.due_in_days, 9)}, {"estimateHours", t.estimate},
                 {"assigneeIds", format_assignee_ids(assignees)}, {"isVisibleToClient", s.chance(0.3) ? 1 : 0},
                 {"createdAt", s.at(created_ago)}, {"updatedAt", s.at(created_ago / 3)}};
    if (!project.empty()) task["projectId"] = project;
    if (std::string(t.status) == "DONE") task["completedAt"] = s.at(created_ago / 4);
    // The status is tested first, so a finished task makes no draw here, and changing a task's
    // status in a table shifts the ids after it.
    if (std::string(t.status) != "DONE" && s.chance(0.4))
      task["description"] = "Подробности в брифе клиента. Согласовать результат с менеджером проекта.";
    const std::string task_id = s.put("Task", task);
    out.tasks.push_back(task_id);

    // A subtask is made a day after its parent and is due a day before it: for a parent due in 4
    // days, -4 + 1 = -3 means three days ahead. It shares the parent's project but draws its own
    // single assignee from the team.
    for (const char* sub : t.subtasks) {
      const bool done = s.chance(0.45);
      // Those not done are split evenly between in progress and to do, by a draw that is made for
      // them alone.
      Json subtask = {{"title", sub}, {"status", done ? "DONE" : (s.chance(0.5) ? "IN_PROGRESS" : "TODO")},
                      {"priority", "MEDIUM"}, {"parentId", task_id}, {"dueDate", s.at(-t.due_in_days + 1, 9)},
                      {"assigneeIds", format_assignee_ids({team[static_cast<std::size_t>(s.pick(static_cast<int>(team.size())))]})},
                      {"createdAt", s.at(created_ago - 1)}, {"updatedAt", s.at(created_ago / 3)}};
      if (!project.empty()) subtask["projectId"] = project;
      s.put("Task", subtask);
    }
    int order = 0;
    for (const char* item : t.checklist)
      s.put("ChecklistItem", {{"text", item}, {"isDone", s.chance(0.5) ? 1 : 0}, {"order", order++},
                              {"taskId", task_id}, {"createdAt", s.at(created_ago)}});
    // 0 to 2 comments, the first a day after the task and the second a day later. The youngest
    // task is 3 days old, so even the last comment is at least one day in the past.
    const int comments = s.pick(3);
    for (int c = 0; c < comments; ++c) {
      const std::size_t who = static_cast<std::size_t>(s.pick(static_cast<int>(team.size())));
      s.put("TaskComment", {{"body", kComments[s.pick(static_cast<int>(std::size(kComments)))]},
                            {"authorId", team[who]}, {"authorName", team_names[who]}, {"taskId", task_id},
                            {"createdAt", s.at(created_ago - 1 - c)}});
    }
    // About a third of the unfinished tasks get a reminder. The lead of 0, 60 or 1440 minutes is
    // taken off the due offset, so a task due in 4 days with a lead of 1440 is set for 3 days from
    // now.
    if (std::string(t.status) != "DONE" && s.chance(0.35)) {
      static const int leads[] = {0, 60, 1440};
      static const char* repeats[] = {nullptr, "DAILY", "WEEKLY"};
      const int lead = leads[s.pick(3)];
      const char* repeat = repeats[s.pick(3)];
      Json reminder = {{"leadMinutes", lead}, {"notified", 0}, {"taskId", task_id}, {"createdAt", s.at(created_ago)},
                       {"remindAt", iso_from_millis(now_millis() + static_cast<std::int64_t>(t.due_in_days * kDay) -
                                                    lead * 60000LL)}};
      // A null repeat leaves the key out of the row.
      if (repeat) reminder["repeatEvery"] = repeat;
      s.put("TaskReminder", reminder);
    }
    // A task still to do has no time on it. The others get 1 to 4 entries, all logged for the
    // first assignee.
    if (std::string(t.status) != "TODO") {
      const int entries = 1 + s.pick(4);
      for (int e = 0; e < entries; ++e) {
        // Whole quarter-hours: 900 seconds times 1 to 16, so from 15 minutes to 4 hours.
        const int seconds = 900 * (1 + s.pick(16));
        const double ago = 1 + s.pick(20);
        const std::string started = s.at(ago, 7 + s.pick(8));
        const std::string ended = iso_from_millis(now_millis() - static_cast<std::int64_t>(ago * kDay) + seconds * 1000LL);
        const bool manual = s.chance(0.4);
        s.put("TimeLog", {{"description", manual ? "Работа по задаче (вручную)" : "Таймер"},
                          {"durationSeconds", seconds}, {"startedAt", manual ? s.at(ago, 12) : started},
                          {"endedAt", ended}, {"isManual", manual ? 1 : 0}, {"taskId", task_id},
                          {"userId", assignees.front()}, {"createdAt", started}, {"updatedAt", started}});
      }
    }
  }
}

// out.companies and catalog must not be empty, as both are indexed without a check. Statuses go
// round in fives, so 10 invoices have two of each. Numbers run on from number_base, which keeps
// the two workspaces apart: 1001 to 1010 and 2001 to 2005.
void add_invoices(Seeder& s, Seeded& out, int count, const Catalog& catalog, int number_base) {
  static const char* statuses[] = {"DRAFT", "SENT", "PARTIALLY_PAID", "PAID", "OVERDUE"};
  for (int i = 0; i < count; ++i) {
    const std::string status = statuses[i % 5];
    // A draft is one day old, the others 10 to 59 days. The lower bound matters because payments
    // are dated up to 9 days after issue and must not fall in the future.
    const double issued_ago = status == "DRAFT" ? 1 : 10 + s.pick(50);
    // An overdue invoice is due 7 days after issue, so at least 3 days ago; the others are due 14
    // to 23 days after issue.
    const double due_ago = status == "OVERDUE" ? issued_ago - 7 : issued_ago - 14 - s.pick(10);
    // Issue and due dates are placed at 21:00 UTC on the day before the counted one, which is
    // midnight at UTC+3. Every fourth invoice is recurring: i = 3 and 7 out of ten.
    Json invoice = {{"number", "СЧ-" + std::to_string(number_base + i)}, {"status", status},
                    {"issueDate", s.at(issued_ago + 1, 21)}, {"dueDate", s.at(due_ago + 1, 21)},
                    {"recurring", i % 4 == 3 ? 1 : 0},
                    {"companyId", out.companies[static_cast<std::size_t>(i) % out.companies.size()]},
                    {"createdAt", s.at(issued_ago)}, {"updatedAt", s.at(issued_ago / 2)}};
    if (s.chance(0.5)) invoice["notes"] = "Оплата по безналичному расчёту в течение 14 дней.";
    const std::string invoice_id = s.put("Invoice", invoice);
    // The invoice row holds no total. It is summed here to size the payments, so the items have to
    // be made before them.
    double total = 0;
    const int lines = 2 + s.pick(3);
    for (int l = 0; l < lines; ++l) {
      const auto* service = catalog[static_cast<std::size_t>(s.pick(static_cast<int>(catalog.size())))].second;
      // Up to 10 units below 20000, otherwise up to 2.
      const int quantity = 1 + s.pick(service->price < 20000 ? 10 : 2);
      total += quantity * service->price;
      s.put("InvoiceItem", {{"name", service->name}, {"quantity", quantity}, {"price", service->price},
                            {"invoiceId", invoice_id}});
    }
    // The two halves add up to the total and are paid 3 and 9 days after issue. The partial case
    // pays 30 percent, rounded to a whole number; drafts, sent and overdue invoices get no
    // payment.
    if (status == "PAID") {
      s.put("InvoicePayment", {{"amount", total * 0.5}, {"paidAt", s.at(issued_ago - 3, 21)}, {"note", "Аванс 50%"},
                               {"invoiceId", invoice_id}});
      s.put("InvoicePayment", {{"amount", total * 0.5}, {"paidAt", s.at(issued_ago - 9, 21)},
                               {"note", "Окончательный расчёт"}, {"invoiceId", invoice_id}});
    } else if (status == "PARTIALLY_PAID") {
      s.put("InvoicePayment", {{"amount", std::round(total * 0.3)}, {"paidAt", s.at(issued_ago - 4, 21)},
                               {"note", "Предоплата"}, {"invoiceId", invoice_id}});
    }
  }
}

// Each tuple is title, priority and hours. order keeps the sequence of the table, since the random
// ids of the items say nothing about it.
void add_template(Seeder& s, const char* name, const std::vector<std::tuple<const char*, const char*, double>>& items) {
  const std::string id = s.put("TaskTemplate", {{"name", name}, {"createdAt", s.at(60)}, {"updatedAt", s.at(30)}});
  int order = 0;
  for (const auto& [title, priority, hours] : items)
    s.put("TaskTemplateItem", {{"title", title}, {"priority", priority}, {"estimateHours", hours}, {"order", order++},
                               {"templateId", id}});
}

// Goes through the notifications service instead of put(), so the id is the one add() returns and
// the generator isn't used. An empty body or link is passed as no value. The hours may be a
// fraction: 0.5 is 1800000 ms before now.
void notify(Seeder& s, const std::string& user, const std::string& title, const std::string& body,
            const std::string& link, double hours_ago, bool read) {
  const std::string id = s.app().notifications().add(
      {user, title, body.empty() ? std::nullopt : std::optional<std::string>(body),
       link.empty() ? std::nullopt : std::optional<std::string>(link)},
      iso_from_millis(now_millis() - static_cast<std::int64_t>(hours_ago * 3600000)));
  if (read) s.app().notifications().mark_read(user, id);
}


struct RuleSpec {
  const char* name;
  int active;
  const char* trigger;
  // A status for the task trigger, a stage id for the deal trigger. It is a std::string because
  // stage ids are made at run time.
  std::string value;
  const char* action;
  // This and the two parts below are left out of the row when unset, rather than written as null.
  std::optional<std::string> user;
  std::optional<Json> config;
  std::optional<Json> conditions;
};

// Config and conditions are stored as JSON text, like the customFields of a deal.
void add_rule(Seeder& s, double days_ago, const RuleSpec& rule) {
  Json r = {{"name", rule.name}, {"isActive", rule.active}, {"triggerType", rule.trigger},
            {"triggerValue", rule.value}, {"actionType", rule.action}, {"createdAt", s.at(days_ago)},
            {"updatedAt", s.at(days_ago)}};
  if (rule.user) r["actionUserId"] = *rule.user;
  if (rule.config) r["actionConfig"] = rule.config->dump();
  if (rule.conditions) r["conditions"] = rule.conditions->dump();
  s.put("AutomationRule", r);
}

// ── Workspace 1: the agency ─────────────────────────────────────────────────────────────
// agency.users: 0 owner, 1 admin, 2 manager, 3-4 executors, 5 project member, 6 switched off.

void agency_members(Seeder& a, Seeded& agency, const std::string& password, AccountIds& accounts) {
  // Position is identity here: later steps pick people as u[0] to u[5], so new members belong at
  // the end. The seventh is inactive and is given no deals, leads, tasks, rules or notifications.
  const std::vector<Person> people = {
      {"Анна Соколова", "anna@kedr.example", "OWNER", "Генеральный директор", 5000, 1500000, true},
      {"Дмитрий Волков", "dmitry@kedr.example", "ADMIN", "Технический директор", 4000, 600000, true},
      {"Екатерина Морозова", "ekaterina@kedr.example", "MANAGER", "Менеджер по продажам", 2500, 900000, true},
      {"Игорь Смирнов", "igor@kedr.example", "EXECUTOR", "Frontend-разработчик", 2200, 0, true},
      {"Мария Лебедева", "maria@kedr.example", "EXECUTOR", "UI/UX-дизайнер", 2000, 0, true},
      {"Олег Новиков", "oleg@kedr.example", "PROJECT_MEMBER", "Копирайтер (подрядчик)", 1500, 0, true},
      {"Никита Фёдоров", "nikita@kedr.example", "EXECUTOR", "Тестировщик", 1400, 0, false},
  };
  add_members(a, agency, people, password, accounts);
}

void agency_companies(Seeder& a, Seeded& agency) {
  // The closing 3 is contacts_each, so these 14 companies get between 14 and 42 contacts. Past 30
  // the same names come round again at another company.
  add_companies(a, agency,
                {{"ООО «Северсталь-Логистика»", "Логистика", "https://seversteel-log.example", "+7 495 120-45-67", "Москва, ул. Складочная, 1"},
                 {"АО «ВолгаАгро»", "Сельское хозяйство", "https://volgaagro.example", "+7 846 220-11-02", "Самара, Московское ш., 17"},
                 {"ООО «Медицина Плюс»", "Здравоохранение", "https://medplus.example", "+7 812 640-33-21", "Санкт-Петербург, Невский пр., 88"},
                 {"ИП Громова Е. В.", "Розничная торговля", "https://gromova-shop.example", "+7 343 310-12-12", "Екатеринбург, ул. Ленина, 5"},
                 {"ООО «ТехноСфера»", "Производство электроники", "https://technosfera.example", "+7 383 291-00-44", "Новосибирск, Красный пр., 101"},
                 {"ООО «Уральские окна»", "Строительство", "https://uralokna.example", "+7 351 700-80-90", "Челябинск, пр. Победы, 12"},
                 {"АНО «Школа будущего»", "Образование", "https://school-future.example", "+7 495 981-22-33", "Москва, Ленинский пр., 30"},
                 {"ООО «Кофейня на углу»", "Общепит", "https://coffee-corner.example", "+7 843 250-50-50", "Казань, ул. Баумана, 44"},
                 {"ООО «ФинТрек»", "Финансы", "https://fintrack.example", "+7 495 777-10-20", "Москва, Пресненская наб., 10"},
                 {"ООО «Байкал Тур»", "Туризм", "https://baikaltour.example", "+7 3952 48-48-48", "Иркутск, ул. Карла Маркса, 7"},
                 {"ООО «ЭкоДом»", "Недвижимость", "https://ecodom.example", "+7 861 203-40-50", "Краснодар, ул. Красная, 120"},
                 {"ООО «Спорт-Лайн»", "Спорт и фитнес", "https://sportline.example", "+7 831 415-16-17", "Нижний Новгород, ул. Рождественская, 3"},
                 {"ООО «Пекарня Хлебница»", "Пищевое производство", "https://hlebnica.example", "+7 4912 55-66-77", "Рязань, ул. Есенина, 9"},
                 {"ООО «Автоцентр Север»", "Автомобили", "https://autosever.example", "+7 8152 40-40-40", "Мурманск, пр. Ленина, 60"}},
                3);
}

// The specs stay alive: the catalog's ids point at them.
Catalog agency_catalog(Seeder& a) {
  static const std::vector<ServiceSpec> services = {
      {"Дизайн главной страницы", "DSN-01", "шт.", 45000}, {"Дизайн внутренней страницы", "DSN-02", "шт.", 15000},
      {"Вёрстка страницы", "DEV-01", "шт.", 12000},        {"Час разработки", "DEV-H", "ч", 2500},
      {"Интеграция с 1С", "INT-1C", "шт.", 90000},          {"Настройка рекламной кампании", "ADS-01", "шт.", 30000},
      {"Ведение рекламы (месяц)", "ADS-M", "мес.", 40000}, {"SEO-аудит", "SEO-01", "шт.", 35000},
      {"Текст для страницы", "TXT-01", "шт.", 4000},        {"Техническая поддержка (месяц)", "SUP-M", "мес.", 25000},
  };
  return add_catalog(a, services);
}

struct AgencyPipelines {
  Pipeline main;     // the default one
  Pipeline support;
};

// The two pipelines and the deals' custom fields.
AgencyPipelines agency_pipelines(Seeder& a, Seeded& agency) {
  // The won and lost stages must stay last, in that order, for add_deals(). The automation rules
  // use positions 3, 4 and 5, so a stage inserted before them would tie the rules to other stages.
  const std::vector<StageSpec> main_stages = {{"Новый лид", "#94a3b8", "OPEN", 0.1},
                                              {"Квалификация", "#60a5fa", "OPEN", 0.25},
                                              {"Бриф и КП", "#a78bfa", "OPEN", 0.4},
                                              {"Переговоры", "#f59e0b", "OPEN", 0.6},
                                              {"Договор", "#f97316", "OPEN", 0.8},
                                              {"Успешно", "#22c55e", "WON", 1.0},
                                              {"Проиграно", "#ef4444", "LOST", 0.0}};
  // The same closing order with four stages: index 2 is won and 3 is lost.
  const std::vector<StageSpec> support_stages = {{"Запрос", "#94a3b8", "OPEN", 0.3},
                                                 {"Оценка", "#60a5fa", "OPEN", 0.5},
                                                 {"Согласовано", "#22c55e", "WON", 1.0},
                                                 {"Отказ", "#ef4444", "LOST", 0.0}};
  Pipeline main_pipeline = add_pipeline(a, "Основная воронка", true, 0, main_stages);
  Pipeline support_pipeline = add_pipeline(a, "Доработки и поддержка", false, 1, support_stages);
  // Skips the pipeline id, so stages[0] is the first stage. Only the default pipeline is recorded;
  // the support stages are reached through the returned struct.
  agency.stages.assign(main_pipeline.ids.begin() + 1, main_pipeline.ids.end());

  // These keys are the ones add_deals() writes into customFields. The SELECT field alone lists
  // options, and their text has to match the sources there; for the others the empty string means
  // that no options key is written.
  int field_order = 0;
  for (const auto& [key, label, type, options] :
       std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
           {"source", "Источник", "SELECT", "Сайт, Рекомендация, Выставка, Холодный звонок"},
           {"contractNumber", "Номер договора", "TEXT", ""},
           {"nps", "Оценка клиента (NPS)", "NUMBER", ""},
           {"kickoffDate", "Дата старта", "DATE", ""},
           {"ndaSigned", "NDA подписано", "CHECKBOX", ""}}) {
    Json field = {{"entity", "DEAL"}, {"fieldKey", key}, {"label", label}, {"type", type}, {"order", field_order++},
                  {"createdAt", a.at(100)}};
    if (*options) field["options"] = options;
    a.put("CustomFieldDef", field);
  }
  return {main_pipeline, support_pipeline};
}

void agency_deals(Seeder& a, Seeded& agency, const AgencyPipelines& pipelines, const Catalog& catalog) {
  const auto& u = agency.users;
  const auto& names = agency.names;
  // The manager stands twice, so half the deals go there on average and a quarter each to the
  // owner and the admin. sales_names must repeat the same order.
  const std::vector<std::string> sales = {u[0], u[2], u[2], u[1]};
  const std::vector<std::string> sales_names = {names[0], names[2], names[2], names[1]};
  // Deals 0 to 49 come from the main pipeline and 50 to 53 from support. Projects and
  // notifications pick deals by low index, so they refer to the main one.
  add_deals(a, agency, pipelines.main, 50, catalog, sales, sales_names);
  add_deals(a, agency, pipelines.support, 4, catalog, sales, sales_names);
}

void agency_leads(Seeder& a, Seeded& agency) {
  const auto& u = agency.users;
  // The first lead is the one that the notification about a new request links to and names, so it
  // must stay first.
  add_leads(a, agency,
            {{"Светлана Кравец", "WEBSITE", "NEW", "Хотим обновить сайт, сроки — до конца квартала.", "Весна-2026"},
             {"ООО «Грин Парк»", "TELEGRAM", "NEW", "Нужен бот для записи клиентов.", ""},
             {"Павел Осипов", "WHATSAPP", "QUALIFIED", "Интересует интернет-магазин на 500 товаров.", ""},
             {"Кондитерская «Эклер»", "EMAIL", "NEW", "Сколько стоит лендинг с онлайн-заказом?", "Рассылка март"},
             {"Завод «Металлист»", "PHONE", "QUALIFIED", "Каталог продукции и интеграция с 1С.", ""},
             {"Марина Белова", "SOCIAL", "REJECTED", "Ищу дизайнера на разовую задачу за 3000 ₽.", "ВКонтакте"},
             {"ООО «Стройресурс»", "ADS", "NEW", "Заявка с рекламы: корпоративный сайт.", "Директ: сайты"},
             {"Клиника «Здоровье»", "REFERRAL", "CONVERTED", "Порекомендовали вас партнёры из «Медицина Плюс».", ""},
             {"Артём Лисицын", "OTHER", "NEW", "Встретились на конференции, просил перезвонить.", "Выставка Иннопром"},
             {"Фитнес-клуб «Пульс»", "WEBSITE", "CONVERTED", "Нужно мобильное приложение для клиентов клуба.", ""},
             {"ООО «Восток-Трейд»", "EMAIL", "QUALIFIED", "Ведение контекстной рекламы на полгода.", ""},
             {"Игорь Жуков", "TELEGRAM", "REJECTED", "Спам-рассылка — не наш профиль.", ""},
             {"Гостиница «Уют»", "PHONE", "NEW", "Редизайн сайта и система бронирования.", ""},
             {"Анастасия Рябова", "SOCIAL", "QUALIFIED", "Брендбук для новой кофейни.", "Instagram*"},
             {"ООО «Агроком»", "ADS", "CONVERTED", "Промо-сайт к выставке «Агрорусь».", "Директ: промо"},
             {"Школа танцев «Ритм»", "REFERRAL", "NEW", "Сайт с расписанием и онлайн-оплатой.", ""},
             {"ООО «Лайт Энерджи»", "WHATSAPP", "NEW", "Нужна поддержка существующего сайта.", ""},
             {"Денис Захаров", "OTHER", "REJECTED", "Запрос вне нашей специализации.", ""},
             {"Студия йоги «Прана»", "WEBSITE", "QUALIFIED", "Лендинг и ведение соцсетей.", "Весна-2026"},
             {"ООО «ТрансЛогик»", "EMAIL", "NEW", "Личный кабинет для грузоотправителей.", ""}},
            {u[0], u[2]});
}

// Projects in every status with their tasks, then tasks outside projects.
void agency_projects_and_tasks(Seeder& a, Seeded& agency) {
  const auto& u = agency.users;
  const auto& names = agency.names;
  // The admin, two executors and the project member. The names below take the same positions.
  const std::vector<std::string> team = {u[1], u[3], u[4], u[5]};
  const std::vector<std::string> team_names = {names[1], names[3], names[4], names[5]};
  struct ProjectSpec {
    const char* name;
    const char* status;
    int progress;
    double budget;
    std::vector<TaskSpec> tasks;
  };
  // The order of projects and tasks is used later: notifications link to projects[4] and to
  // tasks[1], [2] and [7]. Task positions run on across projects, so the seven tasks of the first
  // are 0 to 6 and position 7 is the first task of the second.
  const std::vector<ProjectSpec> projects = {
      {"Сайт «Медицина Плюс»", "ACTIVE", 55, 850000,
       {{"Прототип главной страницы", "DONE", "HIGH", -10, 12, {"Структура блоков", "Согласовать с клиентом"}, {"Меню", "Поиск врача", "Запись онлайн"}},
        {"Дизайн страницы врача", "IN_REVIEW", "MEDIUM", 2, 8, {}, {"Фото", "Расписание", "Отзывы"}},
        {"Вёрстка каталога услуг", "IN_PROGRESS", "HIGH", 4, 16, {"Фильтры", "Карточка услуги", "Адаптив"}, {}},
        {"Интеграция с МИС клиники", "TODO", "URGENT", 10, 40, {"Получить документацию API", "Тестовый стенд"}, {"Доступы", "Согласовать формат обмена"}},
        {"Тексты для разделов", "IN_PROGRESS", "LOW", 6, 10, {}, {"О клинике", "Вакансии", "Контакты"}},
        {"Настройка аналитики", "TODO", "MEDIUM", 14, 4, {}, {"Метрика", "Цели"}},
        {"Перенос контента со старого сайта", "TODO", "LOW", -2, 6, {}, {}}}},
      {"Интернет-магазин «Спорт-Лайн»", "ACTIVE", 30, 1200000,
       {{"Дизайн карточки товара", "IN_PROGRESS", "HIGH", 1, 10, {"Галерея", "Блок размеров"}, {"Мобильная версия", "Кнопка «В корзину»"}},
        {"Интеграция с 1С", "TODO", "URGENT", 12, 60, {"Выгрузка остатков", "Выгрузка заказов"}, {}},
        {"Оплата и доставка", "TODO", "HIGH", 15, 24, {}, {"ЮKassa", "СДЭК", "Самовывоз"}},
        {"Импорт каталога", "IN_REVIEW", "MEDIUM", 0, 8, {}, {}},
        {"SEO-структура категорий", "DONE", "MEDIUM", -5, 6, {}, {"Семантика", "ЧПУ"}}}},
      {"Бренд «Кофейня на углу»", "COMPLETED", 100, 300000,
       {{"Логотип", "DONE", "HIGH", -30, 16, {"Три концепции", "Доработка выбранной"}, {}},
        {"Брендбук", "DONE", "MEDIUM", -20, 20, {}, {"Цвета", "Шрифты", "Носители"}},
        {"Меню и вывеска", "DONE", "LOW", -15, 8, {}, {}}}},
      {"Реклама «ФинТрек»", "ON_HOLD", 20, 480000,
       {{"Аудит текущих кампаний", "DONE", "MEDIUM", -8, 6, {}, {}},
        {"Новая структура кампаний", "IN_PROGRESS", "HIGH", 3, 12, {}, {"Поиск", "РСЯ", "Ретаргетинг"}},
        {"Креативы для РСЯ", "TODO", "MEDIUM", 9, 10, {"Баннеры 240×400", "Баннеры 300×250"}, {}}}},
      {"Портал «Школа будущего»", "ACTIVE", 10, 950000,
       {{"Сбор требований", "IN_PROGRESS", "HIGH", 2, 16, {"Интервью с учителями", "Интервью с родителями"}, {"Роли", "Доступы"}},
        {"Прототип личного кабинета", "TODO", "MEDIUM", 12, 24, {}, {}},
        {"Оценка интеграции с электронным дневником", "TODO", "LOW", 20, 8, {}, {}}}},
      {"Архив: сайт «Байкал Тур» 2025", "ARCHIVED", 100, 400000,
       {{"Запуск сайта", "DONE", "HIGH", -120, 20, {}, {}}}},
  };
  int project_index = 0;
  for (const auto& p : projects) {
    const std::size_t company = static_cast<std::size_t>(project_index * 3 + 2) % agency.companies.size();
    // project_index staggers the dates: each project starts 5 days later than the one before and
    // is due 10 days later. Project 2 started 50 days ago and is due in 50 days.
    Json project = {{"name", p.name}, {"status", p.status}, {"progress", p.progress}, {"budget", p.budget},
                    {"budgetOriginal", p.budget}, {"budgetCurrency", "RUB"},
                    {"description", "Проект студии. Ответственный — " + names[1] + "."},
                    {"startDate", a.at(60 - project_index * 5, 0)}, {"dueDate", a.at(-30 - project_index * 10, 0)},
                    {"companyId", agency.companies[company]}, {"createdAt", a.at(70)}, {"updatedAt", a.at(2)}};
    // The six projects take deals 0 to 5 in turn, so the deals must exist by now. With fewer deals
    // than projects, the later projects would go without a dealId.
    if (project_index < static_cast<int>(agency.deals.size())) project["dealId"] = agency.deals[static_cast<std::size_t>(project_index)];
    const std::string project_id = a.put("Project", project);
    agency.projects.push_back(project_id);
    add_tasks(a, agency, project_id, p.tasks, team, team_names);
    ++project_index;
  }
  // Tasks outside projects (the day view, sales follow-ups).
  add_tasks(a, agency, "",
            {{"Позвонить в «ТехноСферу» по КП", "TODO", "HIGH", 0, 0.5, {}, {}},
             {"Подготовить отчёт за месяц", "IN_PROGRESS", "MEDIUM", 1, 3, {}, {"Продажи", "Загрузка команды"}},
             {"Обновить портфолио на сайте студии", "TODO", "LOW", 7, 5, {"Кейс «Кофейня на углу»", "Кейс «Байкал Тур»"}, {}},
             {"Продлить домен и хостинг", "TODO", "URGENT", -1, 0.5, {}, {}},
             {"Собеседование дизайнера", "DONE", "MEDIUM", -3, 1, {}, {}}},
            {u[0], u[2]}, {names[0], names[2]});
}

void agency_templates(Seeder& a) {
  // No later step refers to a template, but adding one uses draws and so changes the ids of the
  // rules below and of the marketing workspace.
  add_template(a, "Запуск лендинга", {{"Бриф и структура", "HIGH", 3}, {"Дизайн", "HIGH", 12}, {"Вёрстка", "MEDIUM", 10},
                                      {"Тексты", "MEDIUM", 4}, {"Подключение аналитики", "LOW", 2}, {"Запуск и проверка", "URGENT", 2}});
  add_template(a, "Онбординг клиента", {{"Договор и счёт", "HIGH", 1}, {"Доступы", "MEDIUM", 1}, {"Стартовая встреча", "HIGH", 2},
                                        {"План работ", "MEDIUM", 3}});
  add_template(a, "Ежемесячная поддержка", {{"Обновления CMS", "MEDIUM", 2}, {"Резервная копия", "HIGH", 0.5},
                                            {"Отчёт клиенту", "LOW", 1}, {"Проверка скорости", "LOW", 1}});
}

void agency_automations(Seeder& a, const Seeded& agency) {
  const auto& u = agency.users;
  // Positions in the main pipeline: 4 is the contract, 5 the won stage and 3 the talks. Rules
  // store the id of a stage, so the pipeline has to be written first.
  const std::string& stage_contract = agency.stages[4];
  const std::string& stage_won = agency.stages[5];
  const std::string& stage_talks = agency.stages[3];
  // Fixes the seeder and the age of 40 days, so the calls below differ only in the rule itself.
  const auto rule = [&](const char* name, int active, const char* trigger, const std::string& value, const char* action,
                        const std::optional<std::string>& user, const std::optional<Json>& config,
                        const std::optional<Json>& conditions) {
    add_rule(a, 40, {name, active, trigger, value, action, user, config, conditions});
  };
  // Names no user, so the row carries no actionUserId.
  rule("Задача на проверке — уведомить ответственного", 1, "TASK_STATUS_CHANGED", "IN_REVIEW", "NOTIFY_USER",
       std::nullopt, std::nullopt, std::nullopt);
  rule("Срочные задачи готовы — сообщить директору", 1, "TASK_STATUS_CHANGED", "DONE", "NOTIFY_USER", u[0],
       std::nullopt, Json{{"priorities", {"HIGH", "URGENT"}}});
  // The one rule of this set that is stored switched off.
  rule("Взяли в работу — назначить техдиректора", 0, "TASK_STATUS_CHANGED", "IN_PROGRESS", "ASSIGN_TASK", u[1],
       std::nullopt, std::nullopt);
  // The one rule here with a config, which holds the number of days and the text of the reminder.
  rule("Договор — напомнить через 3 дня", 1, "DEAL_STAGE_CHANGED", stage_contract, "CREATE_FOLLOW_UP_REMINDER",
       std::nullopt, Json{{"days", 3}, {"text", "Проверить подписание договора"}}, std::nullopt);
  rule("Крупная сделка на переговорах", 1, "DEAL_STAGE_CHANGED", stage_talks, "NOTIFY_USER", u[0], std::nullopt,
       Json{{"budgetMin", 500000}});
  rule("Сделка выиграна — задача на запуск проекта", 1, "DEAL_STAGE_CHANGED", stage_won, "ASSIGN_TASK", u[1],
       std::nullopt, std::nullopt);
}

void agency_notifications(Seeder& a, const Seeded& agency) {
  const auto& u = agency.users;
  // Links to leads, tasks and projects are built from positions, which must keep matching the text
  // beside them: leads[0] is the request from the site, tasks[1] the design of the doctor's page
  // and projects[4] the school portal.
  notify(a, u[0], "Новая заявка с сайта", "Светлана Кравец хочет обновить сайт.\nСроки — до конца квартала.",
         "/leads/" + agency.leads[0], 0.5, false);
  notify(a, u[0], "Сделка выиграна", "Екатерина Морозова перевела сделку в «Успешно».", "/deals/" + agency.deals[1], 3, false);
  notify(a, u[0], "Задача «Дизайн страницы врача»: На проверке", "Правило «Задача на проверке — уведомить ответственного»",
         "/tasks/" + agency.tasks[1], 20, false);
  notify(a, u[0], "Стартовал проект портала для «Школы будущего»", "", "/projects/" + agency.projects[4], 30, true);
  // The number is plain text. It is base 1001 plus index 4, the index that gets OVERDUE in
  // add_invoices(), so a new base or another order of statuses there needs a change here too.
  notify(a, u[0], "Счёт СЧ-1005 просрочен", "Компания не оплатила счёт в срок.", "", 50, true);
  notify(a, u[0], "Добро пожаловать в Velmora CRM", "Это демонстрационное пространство студии.", "", 200, true);
  // The last five tasks are those outside projects, and the call is the first of them. The
  // projects hold 22 tasks, so of 27 this is position 22. Adding a task after those five would
  // move the link to another one.
  notify(a, u[2], "Напоминание: звонок в «ТехноСферу»", "", "/tasks/" + agency.tasks[agency.tasks.size() - 5], 1, false);
  notify(a, u[2], "Крупная сделка на переговорах", "Бюджет выше 500 000 ₽.", "/deals/" + agency.deals[3], 5, false);
  notify(a, u[3], "Вам назначена задача «Вёрстка каталога услуг»", "", "/tasks/" + agency.tasks[2], 8, false);
  notify(a, u[4], "Комментарий к задаче «Дизайн карточки товара»", "Клиент просит ускорить.", "/tasks/" + agency.tasks[7], 2, false);
}

// The order follows the references: members, companies with their contacts, catalog and pipelines
// come before deals, deals before leads and projects, and what is linked comes before the
// notifications. Moving a step also moves its draws, and with them the ids made later in both
// workspaces.
void seed_agency(Seeder& a, const std::string& password, AccountIds& accounts) {
  a.open_workspace("Студия «Кедр»");
  Seeded agency;
  agency_members(a, agency, password, accounts);
  agency_companies(a, agency);
  const Catalog catalog = agency_catalog(a);
  const auto pipelines = agency_pipelines(a, agency);
  agency_deals(a, agency, pipelines, catalog);
  agency_leads(a, agency);
  agency_projects_and_tasks(a, agency);
  add_invoices(a, agency, 10, catalog, 1001);
  agency_templates(a);
  agency_automations(a, agency);
  agency_notifications(a, agency);
}

// ── Workspace 2: the marketing sister company (Анна's account is a member of both) ──────

// Members, companies, the catalog, the pipeline with its custom field, deals and leads.
Catalog marketing_sales(Seeder& b, Seeded& marketing, const std::string& password, AccountIds& accounts) {
  // Two of these people have emails from the agency, so they get a User row and a membership but
  // no new account. Positions matter here as well: m[0] and m[1] own the deals, m[1] and m[2] work
  // on the tasks.
  add_members(
      b, marketing,
      {{"Анна Соколова", "anna@kedr.example", "OWNER", "Управляющий партнёр", 5000, 800000, true},
       {"Павел Козлов", "pavel@kedr.example", "MANAGER", "Руководитель отдела рекламы", 2800, 700000, true},
       {"Светлана Орлова", "svetlana@kedr.example", "EXECUTOR", "Специалист по контекстной рекламе", 1800, 0, true},
       {"Дмитрий Волков", "dmitry@kedr.example", "ADMIN", "Технический консультант", 4000, 0, true}},
      password, accounts);
  const auto& m = marketing.users;
  const auto& names = marketing.names;
  add_companies(b, marketing,
                {{"ООО «ФинТрек»", "Финансы", "https://fintrack.example", "+7 495 777-10-20", "Москва, Пресненская наб., 10"},
                 {"ООО «Гурман Маркет»", "Ритейл", "https://gurman.example", "+7 812 300-20-10", "Санкт-Петербург, ул. Садовая, 25"},
                 {"ООО «Клиника Вита»", "Здравоохранение", "https://vita-clinic.example", "+7 863 255-44-33", "Ростов-на-Дону, ул. Пушкинская, 70"},
                 {"ООО «Домострой»", "Строительство", "https://domostroy.example", "+7 473 239-00-11", "Воронеж, пр. Революции, 1"},
                 {"ООО «Тур Экспресс»", "Туризм", "https://tourexpress.example", "+7 862 262-62-62", "Сочи, Курортный пр., 50"},
                 {"ООО «Смарт Авто»", "Автомобили", "https://smartauto.example", "+7 4212 41-41-41", "Хабаровск, ул. Муравьёва-Амурского, 4"}},
                2);
  // static, because the returned catalog points into it and marketing_delivery() reads it after
  // this function has ended.
  static const std::vector<ServiceSpec> marketing_catalog = {
      {"Настройка Яндекс Директ", "MK-01", "шт.", 35000}, {"Ведение кампаний (месяц)", "MK-02", "мес.", 45000},
      {"Таргетированная реклама ВКонтакте", "MK-03", "мес.", 38000}, {"Аналитика и отчёт", "MK-04", "шт.", 15000},
      {"Креативы (пакет)", "MK-05", "пакет", 20000},
  };
  const auto marketing_services = add_catalog(b, marketing_catalog);
  // Three open stages, then won at 3 and lost at 4. The automation rule of this workspace uses
  // position 3.
  const std::vector<StageSpec> marketing_stages = {{"Заявка", "#94a3b8", "OPEN", 0.15},
                                                   {"Аудит и медиаплан", "#60a5fa", "OPEN", 0.4},
                                                   {"Согласование", "#f59e0b", "OPEN", 0.7},
                                                   {"Запущено", "#22c55e", "WON", 1.0},
                                                   {"Отказ", "#ef4444", "LOST", 0.0}};
  const Pipeline marketing_pipeline = add_pipeline(b, "Продажи маркетинга", true, 0, marketing_stages);
  b.put("CustomFieldDef", {{"entity", "DEAL"}, {"fieldKey", "channel"}, {"label", "Канал"}, {"type", "SELECT"},
                           {"options", "Директ, ВКонтакте, Telegram Ads"}, {"order", 0}, {"createdAt", b.at(80)}});
  add_deals(b, marketing, marketing_pipeline, 12, marketing_services, {m[0], m[1]}, {names[0], names[1]});
  // There is a single owner, so pick(1) gives 0 for each lead. The fourth lead is the converted
  // one and links to deals[4].
  add_leads(b, marketing,
            {{"ООО «Северный ветер»", "WEBSITE", "NEW", "Нужна реклама нового ЖК.", "Весна-2026"},
             {"Салон красоты «Лилия»", "TELEGRAM", "QUALIFIED", "Таргет во ВКонтакте.", ""},
             {"Автошкола «Старт»", "PHONE", "NEW", "Заявки из Директа дорогие, нужен аудит.", ""},
             {"ООО «Мебель-Про»", "REFERRAL", "CONVERTED", "Медиаплан на квартал.", ""},
             {"Кафе «Сытый гусь»", "SOCIAL", "REJECTED", "Бюджет 5000 ₽ в месяц.", ""},
             {"ООО «Оптима»", "ADS", "NEW", "Реклама B2B-услуг.", "Директ: B2B"},
             {"Студия «Арт-Фото»", "EMAIL", "QUALIFIED", "Продвижение фотостудии.", ""},
             {"ИП Соловьёв", "WHATSAPP", "NEW", "Реклама автосервиса.", ""},
             {"ООО «Альфа-Тех»", "OTHER", "NEW", "Запрос с форума.", ""}},
            {m[1]});
  // add_deals() works from the Pipeline and not from this list, so filling it after the deals is
  // enough; marketing_delivery() needs it for the rule.
  marketing.stages.assign(marketing_pipeline.ids.begin() + 1, marketing_pipeline.ids.end());
  return marketing_services;
}

// The project with its tasks, invoices, a template, the automation rule and notifications.
void marketing_delivery(Seeder& b, Seeded& marketing, const Catalog& marketing_services) {
  const auto& m = marketing.users;
  const auto& names = marketing.names;
  // companies[1] is the client named in the title, so the order of the company table counts here
  // too. Unlike the agency's projects, this one has no dealId.
  const std::string marketing_project = b.put(
      "Project", {{"name", "Рекламная кампания «Гурман Маркет»"}, {"status", "ACTIVE"}, {"progress", 40},
                  {"budget", 540000}, {"budgetOriginal", 540000}, {"budgetCurrency", "RUB"},
                  {"companyId", marketing.companies[1]}, {"startDate", b.at(20, 0)}, {"dueDate", b.at(-40, 0)},
                  {"createdAt", b.at(21)}, {"updatedAt", b.at(1)}});
  marketing.projects.push_back(marketing_project);
  add_tasks(b, marketing, marketing_project,
            {{"Медиаплан на квартал", "DONE", "HIGH", -6, 6, {}, {"Директ", "ВКонтакте"}},
             {"Запуск кампаний в Директе", "IN_PROGRESS", "URGENT", 1, 10, {"Поисковые кампании", "РСЯ"}, {"UTM-метки", "Цели в Метрике"}},
             {"Креативы для ВКонтакте", "IN_REVIEW", "MEDIUM", 2, 6, {}, {}},
             {"Еженедельный отчёт", "TODO", "LOW", 5, 2, {}, {}}},
            {m[1], m[2]}, {names[1], names[2]});
  // Five invoices give one of each status.
  add_invoices(b, marketing, 5, marketing_services, 2001);
  add_template(b, "Запуск рекламной кампании",
               {{"Аудит аккаунта", "HIGH", 3}, {"Семантика", "MEDIUM", 6}, {"Объявления", "MEDIUM", 4}, {"Запуск", "URGENT", 1}});
  // stages[3] is the launched stage, the one of type WON.
  add_rule(b, 30, {"Кампания запущена — уведомить руководителя", 1, "DEAL_STAGE_CHANGED", marketing.stages[3],
                   "NOTIFY_USER", m[1], std::nullopt, std::nullopt});
  // The links follow positions again: leads[0] is the request named in the text, and tasks[2]
  // below is the task that is IN_REVIEW.
  notify(b, m[0], "Кедр Маркетинг: новая заявка", "ООО «Северный ветер» — реклама нового ЖК.", "/leads/" + marketing.leads[0], 2, false);
  notify(b, m[0], "Кампания запущена", "", "/deals/" + marketing.deals[0], 26, true);
  notify(b, m[1], "Креативы ждут проверки", "", "/tasks/" + marketing.tasks[2], 4, false);
}

// Starts from an empty Seeded, so positions count from 0 again and no row of the agency can be
// linked. Only the list of accounts carries over.
void seed_marketing(Seeder& b, const std::string& password, AccountIds& accounts) {
  b.open_workspace("Кедр Маркетинг");
  Seeded marketing;
  const Catalog services = marketing_sales(b, marketing, password, accounts);
  marketing_delivery(b, marketing, services);
}

// Looks at organizations alone, so a database without a workspace counts as empty whatever else it
// holds. A query that yields no row counts as not empty, and seed_demo() then writes nothing.
bool database_is_empty(App& app) {
  auto& q = app.database().query("SELECT count(*) FROM organization");
  const bool empty = q.step() && q.int64(0) == 0;
  // The count is read before the reset. query() hands out a reference, so the statement isn't
  // destroyed here and has to be left ready for its next use.
  q.reset();
  return empty;
}

}  // namespace

// Returns false without writing when a workspace exists, so a second run can't double the data,
// and true after a complete seeding.
bool seed_demo(App& app, const std::string& password) {
  if (!database_is_empty(app)) return false;
  // One generator for both workspaces, in this order: the ids depend on it.
  std::mt19937_64 random(20260115);
  // Read once, so both Seeders count from the same instant. It moves dates only: no draw depends
  // on it, so the generated ids don't change with the time of seeding.
  const std::int64_t now = now_millis();
  // Filled by the agency and searched by the marketing company, which is how people in both keep
  // one account.
  AccountIds accounts;

  // Opened before the first write and committed after the last, so the two workspaces go in
  // together.
  Transaction transaction(app.database());
  Seeder agency(app, random, now);
  seed_agency(agency, password, accounts);
  // Refers to the same generator and goes on where the agency stopped. A second generator with the
  // same seed would begin by repeating the agency's ids.
  Seeder marketing(app, random, now);
  seed_marketing(marketing, password, accounts);
  transaction.commit();
  // Nothing here uses what this call returns. It comes after the commit, when the seeded rows are
  // in place.
  app.rows().take_touched_buckets();
  return true;
}

}  // namespace velmora::server
