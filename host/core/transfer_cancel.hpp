// The process-wide set of cancelled transfer identifiers. Its mutex is held for one insert,
// lookup or removal only, never across network or file I/O.
#pragma once

#include <string>

namespace kv::transfer {

void mark_cancelled(const std::string& id);
bool is_cancelled(const std::string& id);
void forget_cancelled(const std::string& id);

// The text a failed file transfer ends with: "已取消" when its identifier was cancelled (whatever
// the failure looked like), otherwise "网络错误：" and the description.
std::string failure_text(const std::string& id, const std::string& description);

}  // namespace kv::transfer
