// Who may talk to the loopback origin: the page that was given the token. The token arrives once
// in the page's address and lives on as an HttpOnly cookie; the Host header must name our own
// origin, so that a foreign site's name pointed at 127.0.0.1 gets nothing.
#pragma once

#include <string>
#include <string_view>

#include "http_server.hpp"

namespace kv::http {

inline constexpr const char* kTokenCookie = "kvt";

// 128 random bits as 32 lower-case hex digits.
std::string make_token();

// The value of `name` in a query string or a Cookie header, percent-decoding query values.
std::string query_param(std::string_view query, std::string_view name);
std::string cookie_value(std::string_view cookie_header, std::string_view name);

// Compares in time independent of where the texts first differ.
bool same_secret(std::string_view a, std::string_view b);

enum class Access { Denied, Cookie, Query };

// How (and whether) a request proves it comes from our page.
Access check_access(const Request& req, const std::string& token, int port);

std::string set_cookie_header(const std::string& token);

}  // namespace kv::http
