// The transfer commands: text fetches, resumable downloads into a part file, streamed uploads
// to pre-signed addresses, and cancellation of a running transfer by its identifier.
#pragma once

#include <map>
#include <string>

#include "bridge.hpp"

namespace kv::cmd {

Answer http_get_text(const std::string& url);
Answer http_get_file(const std::string& id, const std::string& url, const std::string& out,
                     Context& ctx);
Answer http_put_file(const std::string& id, const std::string& url,
                     const std::map<std::string, std::string>& headers, const std::string& path,
                     Context& ctx);
Answer cancel_transfer(const std::string& id);

}  // namespace kv::cmd
