#include "session.hpp"

#include <sys/random.h>

#include <cerrno>
#include <optional>
#include <random>

#include "textutil.hpp"

namespace kv::http {

std::string make_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    // An interrupted call is retried. Any other failure, or a read of zero bytes, fills the
    // remaining bytes from std::random_device, keeping the low byte of each draw.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::random_device rd;  // the kernel's source through another door
      for (; got < sizeof bytes; ++got) bytes[got] = static_cast<unsigned char>(rd());
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

namespace {

// Splits `list` at `sep` and returns the value of the first "name=value" item.
std::optional<std::string_view> find_pair(std::string_view list, char sep, std::string_view name) {
  while (!list.empty()) {
    const auto end = list.find(sep);
    const auto item = trim(list.substr(0, end));
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    const auto eq = item.find('=');
    // Names compare exactly and case-sensitively, and the first match wins. The value is
    // everything after the first '=' ("a=b=c" gives "b=c"), and items without '=' are skipped.
    if (eq != std::string_view::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string query_param(std::string_view query, std::string_view name) {
  auto v = find_pair(query, '&', name);
  return v ? percent_decode(*v) : std::string();
}

std::string cookie_value(std::string_view cookie_header, std::string_view name) {
  auto v = find_pair(cookie_header, ';', name);
  return v ? std::string(*v) : std::string();
}

bool same_secret(std::string_view a, std::string_view b) {
  // Only the length decides at once; equal-length texts are always compared over every byte.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool from_own_page(const Request& req, std::string_view own_origin) {
  const std::string* origin = req.header("origin");
  if (origin && *origin != own_origin) return false;
  const std::string* site = req.header("sec-fetch-site");
  // Missing Origin or Sec-Fetch-Site headers count as our page, as do the values "none" and
  // "same-origin".
  return !site || !(iequals(*site, "same-site") || iequals(*site, "cross-site"));
}

Access check_access(const Request& req, const std::string& token, int port) {
  const std::string own = "127.0.0.1:" + std::to_string(port);
  const std::string* host = req.header("host");
  // Exact text: "localhost:port", or a Host without the port, is denied.
  if (!host || *host != own || !from_own_page(req, "http://" + own)) return Access::Denied;
  if (const std::string* cookie = req.header("cookie");
      cookie && same_secret(cookie_value(*cookie, kTokenCookie), token))
    return Access::Cookie;
  // A Cookie header with a wrong token does not deny outright, and the query token is still tried.
  if (same_secret(query_param(req.query, "t"), token)) return Access::Query;
  return Access::Denied;
}

std::string set_cookie_header(const std::string& token) {
  return std::string(kTokenCookie) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/";
}

}  // namespace kv::http
