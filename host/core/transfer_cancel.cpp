/*
 * Keeps a process-wide set of cancelled transfer identifiers behind one mutex. cancel_transfer
 * adds to it, failure_text and is_cancelled read it, and forget_cancelled removes an identifier.
 * Marking twice changes nothing, and an identifier stays cancelled until it is forgotten.
 */
#include "transfer_cancel.hpp"

#include <mutex>
#include <unordered_set>

#include "transfer.hpp"

namespace kv::transfer {

namespace {

struct CancelledSet {
  std::mutex mutex;
  std::unordered_set<std::string> ids;
};

CancelledSet& cancelled() {
  // Built on first use; C++ makes that initialisation thread-safe.
  static CancelledSet set;
  return set;
}

}  // namespace

void mark_cancelled(const std::string& id) {
  auto& s = cancelled();
  std::lock_guard lock(s.mutex);
  s.ids.insert(id);
}

bool is_cancelled(const std::string& id) {
  auto& s = cancelled();
  std::lock_guard lock(s.mutex);
  return s.ids.contains(id);
}

void forget_cancelled(const std::string& id) {
  auto& s = cancelled();
  std::lock_guard lock(s.mutex);
  s.ids.erase(id);
}

std::string failure_text(const std::string& id, const std::string& description) {
  if (is_cancelled(id)) return "已取消";
  return "网络错误：" + description;
}

}  // namespace kv::transfer

namespace kv::cmd {

Answer cancel_transfer(const std::string& id) {
  transfer::mark_cancelled(id);
  return Answer::ok();
}

}  // namespace kv::cmd
