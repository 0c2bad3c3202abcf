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

// A page on another port of this machine is the same site to the browser, so the strict cookie
// goes along with what it sends: a request that a browser says comes from another origin or site
// is not our page's, whatever it carries. Media elements of our page send no Origin and
// "same-origin"; the user typing the address sends "none".
bool from_own_page(const Request& req, std::string_view own_origin);

// How (and whether) a request proves it comes from our page.
Access check_access(const Request& req, const std::string& token, int port);

std::string set_cookie_header(const std::string& token);

}  // namespace kv::http
