// A URI scheme of the window's own web context that answers commands as /ipc does (POST
// kvcut://ipc/<name>, the same JSON body, the same answers): the candidate route for binary answers
// that bench/binary-answers.sh compares with the loopback in the same window. WebKit reads a
// scheme's stream in small pieces and passes each on by itself; measured, it handed the page 10 MB
// slower than the loopback, so the page does not use it and it exists only when
// KVCUT_BENCH_ROUTES is set.
#pragma once

#include <webkit2/webkit2.h>

#include "app_server.hpp"

namespace kv::shell {

inline constexpr const char* kBinaryScheme = "kvcut";

// Registers the scheme on `context` (before any page loads in it) and tells pages of the server's
// origin where it is (`kvSchemeRoute`), through a script that runs before theirs.
void attach_binary_route(WebKitWebContext* context, WebKitUserContentManager* content,
                         AppServer& server);

}  // namespace kv::shell
