/*
 * Offers the vault's operations to the page through the dispatcher and runs them on one background
 * thread. A handler checks its arguments on the dispatching thread, then queues a task through
 * run_later; the worker calls the Vault, turns the result into an Outcome and replies. The Vault
 * has no lock of its own: the single queue is what keeps its calls apart. The handlers share one
 * Facility, while queued tasks hold a plain pointer to it, which stays valid because the worker
 * empties its queue before the vault is destroyed.
 */
#include "vault/vault_facility.h"
#include "base/refusal.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora::vault {
namespace {

using bridge::ArgumentError;
using bridge::Json;
using bridge::Reply;

// Runs posted tasks one after another on its own thread. The destructor finishes what is
// queued (so every call still gets its reply) and joins.
class SerialWorker {
 public:
  SerialWorker() : thread_([this] { run(); }) {}
  ~SerialWorker() {
    {
      // Set under the mutex, so the worker cannot test the condition, miss this change and then
      // sleep through the notification.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    // Joined with the mutex released, since the worker needs it to take the remaining tasks.
    thread_.join();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping and after each wake-up, so a notification sent
        // too early or a spurious wake-up does no harm.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // An empty queue at this point means stopping_ is set. With two tasks still queued at
        // shutdown, both run and the third pass returns.
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the mutex released, so post does not wait while a key is being derived.
      task();
    }
  }

  // Guards queue_ and stopping_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after everything it uses exists
};

struct Facility {
  explicit Facility(VaultOptions options) : vault(std::move(options)) {}
  Vault vault;
  SerialWorker worker;  // declared after the vault, so it stops before the vault goes away
};

// An empty value becomes [], which the page can tell from the null of an absent record.
Json bytes_json(const SecureBytes& bytes) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(bytes.size());
  for (std::uint8_t b : bytes) array.push_back(b);
  return array;
}

SecureBytes bytes_argument(const Json& args) {
  const Json& value = bridge::require(args, "value", Json::value_t::array);
  SecureBytes bytes;
  bytes.reserve(value.size());
  for (const Json& element : value) {
    // The type is tested first because reading 1.5 as an integer would cut it to 1. The range is
    // tested on the wide type because narrowing 256 to a byte would give 0.
    if (!element.is_number_integer() || element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255)
      throw ArgumentError("argument 'value' must be an array of byte values (integers 0 to 255)");
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
  }
  return bytes;
}

bridge::Outcome outcome(const Status& status) {
  return status ? bridge::ok_null() : bridge::refusal(status.error().code, status.error().message);
}

// Two levels are unpacked: a failed Result is a refusal, a success without a value is null, and a
// value is an array of bytes.
bridge::Outcome outcome(const Result<std::optional<SecureBytes>>& result) {
  if (!result) return bridge::refusal(result.error().code, result.error().message);
  return result.value() ? bridge::ok(bytes_json(*result.value())) : bridge::ok_null();
}

// Queues `work` (which returns a bridge::Outcome) and replies from the worker thread.
template <class Work>
void run_later(Facility& facility, Reply reply, Work work) {
  // std::function accepts only copyable callables, so whatever `work` captures must be copyable as
  // well.
  facility.worker.post([reply = std::move(reply), work = std::move(work)]() mutable {
    bridge::Outcome result;
    try {
      result = work();
    } catch (const std::exception& error) {
      // An exception leaving the thread's function would end the process and leave the call
      // unanswered.
      result = bridge::refusal("vault.internal", error.what());
    }
    // Placed after the try block, so a result and a caught exception share this one reply.
    reply(std::move(result));
  });
}

}  // namespace

// Leaves the file operations and the allocator at their null defaults.
void register_vault_facility(bridge::Dispatcher& dispatcher, std::filesystem::path data_dir, std::string salt,
                             std::optional<std::string> prepare_passphrase) {
  VaultOptions options;
  options.data_dir = std::move(data_dir);
  options.salt = std::move(salt);
  register_vault_facility(dispatcher, std::move(options), std::move(prepare_passphrase));
}

void register_vault_facility(bridge::Dispatcher& dispatcher, VaultOptions options,
                             std::optional<std::string> prepare_passphrase) {
  // Shared by the handlers; the last handler to go (with the dispatcher) stops the worker.
  auto facility = std::make_shared<Facility>(std::move(options));
  // Posted before the handlers exist, so it stands ahead of any initialize in the queue.
  if (prepare_passphrase) {
    // A shared pointer in the task could make the worker drop the last reference, and the thread
    // would then have to join itself.
    Facility* f = facility.get();
    f->worker.post([f, passphrase = std::move(*prepare_passphrase)]() mutable { f->vault.prepare_key(std::move(passphrase)); });
  }

  dispatcher.add("vault", "initialize", [facility](const Json& args, Reply reply) {
    std::string path = bridge::require_string(args, "path");
    std::string passphrase = bridge::require_string(args, "passphrase");
    Facility* f = facility.get();
    // mutable lets the pass phrase be moved into initialize, which wipes the copy it receives.
    run_later(*f, std::move(reply), [f, path = std::move(path), passphrase = std::move(passphrase)]() mutable {
      return outcome(f->vault.initialize(path, std::move(passphrase)));
    });
  });
  dispatcher.add("vault", "loadClient", [facility](const Json& args, Reply reply) {
    std::string path = bridge::require_string(args, "path");
    std::string client = bridge::require_string(args, "client");
    Facility* f = facility.get();
    run_later(*f, std::move(reply), [f, path, client] { return outcome(f->vault.load_client(path, client)); });
  });
  dispatcher.add("vault", "createClient", [facility](const Json& args, Reply reply) {
    std::string path = bridge::require_string(args, "path");
    std::string client = bridge::require_string(args, "client");
    Facility* f = facility.get();
    run_later(*f, std::move(reply), [f, path, client] { return outcome(f->vault.create_client(path, client)); });
  });
  // The Vault takes string views; the strings they refer to belong to the queued lambda and live
  // until the call has returned.
  dispatcher.add("vault", "getRecord", [facility](const Json& args, Reply reply) {
    std::string path = bridge::require_string(args, "path");
    std::string client = bridge::require_string(args, "client");
    std::string key = bridge::require_string(args, "key");
    Facility* f = facility.get();
    run_later(*f, std::move(reply),
              [f, path, client, key] { return outcome(f->vault.get_record(path, client, key)); });
  });
  dispatcher.add("vault", "saveRecord", [facility](const Json& args, Reply reply) {
    std::string path = bridge::require_string(args, "path");
    std::string client = bridge::require_string(args, "client");
    std::string key = bridge::require_string(args, "key");
    SecureBytes value = bytes_argument(args);
    // A missing lifetime and an explicit null both mean no lifetime. The refusal is sent straight
    // from the dispatching thread and queues nothing, so it can arrive before the replies to
    // operations sent earlier.
    if (auto lifetime = args.find("lifetime"); lifetime != args.end() && !lifetime->is_null()) {
      reply(bridge::refusal("vault.unsupported", "records with a lifetime are not supported"));
      return;
    }
    Facility* f = facility.get();
    run_later(*f, std::move(reply), [f, path, client, key, value = std::move(value)]() mutable {
      return outcome(f->vault.save_record(path, client, key, std::move(value)));
    });
  });
  dispatcher.add("vault", "removeRecord", [facility](const Json& args, Reply reply) {
    std::string path = bridge::require_string(args, "path");
    std::string client = bridge::require_string(args, "client");
    std::string key = bridge::require_string(args, "key");
    Facility* f = facility.get();
    run_later(*f, std::move(reply),
              [f, path, client, key] { return outcome(f->vault.remove_record(path, client, key)); });
  });
  dispatcher.add("vault", "saveSnapshot", [facility](const Json& args, Reply reply) {
    std::string path = bridge::require_string(args, "path");
    Facility* f = facility.get();
    run_later(*f, std::move(reply), [f, path] { return outcome(f->vault.save_snapshot(path)); });
  });
}

}  // namespace velmora::vault
