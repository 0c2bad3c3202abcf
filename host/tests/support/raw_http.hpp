// A deliberately plain HTTP client for tests of the loopback server: it sends exactly the bytes it
// is given (foreign Host headers included) and reads one answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kvtest {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::uint64_t body_bytes = 0;  // counted even when the body is discarded
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A connected socket to 127.0.0.1:port (throws when nothing listens there).
int http_connect(int port);

// Sends `request` to 127.0.0.1:port and reads the answer (Content-Length or until close).
// With `discard`, body bytes are only counted, never kept.
HttpAnswer http_exchange(int port, const std::string& request, bool head = false,
                         bool discard = false);

// Builds a request with Host 127.0.0.1:port and the token cookie (when token is not empty).
std::string http_request(const std::string& method, const std::string& target, int port,
                         const std::string& token, const std::string& body = {},
                         const std::string& extra_headers = {});

// Opens a connection, sends `request`, then calls `on_data` with every piece read until it
// returns false or the connection ends.
void http_stream(int port, const std::string& request,
                 const std::function<bool(std::string_view)>& on_data);

}  // namespace kvtest
