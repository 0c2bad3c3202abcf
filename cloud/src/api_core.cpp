// Request plumbing of the JSON API: routing on the raw path, body limits, sign-in, the nickname
// gate, rate limits, CORS and the error envelope.
#include <charconv>
#include <string_view>

#include "api.hpp"
#include "json_guard.hpp"
#include "log.hpp"
#include "text.hpp"
#include "tokens.hpp"

namespace kvc {

// Every refusal goes through this throw; run_route or handle catches it and send_error turns it
// into the JSON error answer.
void fail(int status, std::string message, json details) {
  throw ApiError{status, std::move(message), std::move(details)};
}

// The body is parsed once and cached. An empty body counts as an empty object, so handlers reading
// optional fields also work on body-less requests. Parsing with exceptions off yields a discarded
// value on bad syntax.
const json& Ctx::input() {
  if (!parsed_) {
    if (body.empty()) {
      parsed_ = json::object();
    } else {
      auto j = json::parse(body, nullptr, false);
      if (j.is_discarded() || !j.is_object()) fail(400, "请求内容不是有效的 JSON 对象");
      parsed_ = std::move(j);
    }
  }
  return *parsed_;
}

std::string field_string(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) fail(400, std::string("缺少字段 ") + key);
  return it->get<std::string>();
}

// A missing key and an explicit null both give no value; any other non-string is a 400.
std::optional<std::string> field_nullable_string(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(400, std::string("字段格式不对：") + key);
  return it->get<std::string>();
}

std::optional<std::string> field_id(const json& body, const char* key) {
  auto id = field_nullable_string(body, key);
  // When an id is present it must pass valid_id, or the request fails with a 400.
  if (id && !valid_id(*id)) fail(400, std::string("字段格式不对：") + key);
  return id;
}

int64_t field_int(const json& body, const char* key) {
  auto it = body.find(key);
  // Only JSON integers pass; a number such as 1.0 or a numeric string is reported as a missing
  // field.
  if (it == body.end() || !it->is_number_integer()) fail(400, std::string("缺少字段 ") + key);
  return it->get<int64_t>();
}

namespace {

constexpr std::string_view kPrefix = "/api/cut";

struct Router {
  std::vector<Route> routes;
  std::vector<std::vector<std::string>> patterns;
};

// Example: "spaces/ab/works" gives ["spaces","ab","works"], and "a/" gives ["a",""] because the
// loop runs while i <= size and so keeps the trailing empty segment; an empty path gives [""].
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    auto j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// ":code" segments must be exactly eight ASCII digits; every other parameter must be a valid id.
bool valid_param(std::string_view pattern_seg, const std::string& value) {
  if (pattern_seg == ":code") {
    if (value.size() != 8) return false;
    for (char c : value)
      if (c < '0' || c > '9') return false;
    return true;
  }
  return valid_id(value);
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // The replace error handler swaps invalid UTF-8 in stored strings for replacement characters, so
  // dumping does not throw; no-store keeps answers out of caches.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void send_error(httplib::Response& res, const ApiError& e) {
  json body{{"error", e.message}};
  if (!e.details.is_null()) body["details"] = e.details;
  send_json(res, e.status, body);
}

std::string bearer_of(const httplib::Request& req) {
  auto h = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // The prefix is case-sensitive, and a bare "Bearer " with nothing after it counts as no token.
  if (h.size() <= kBearer.size() || h.compare(0, kBearer.size(), kBearer) != 0) return {};
  return h.substr(kBearer.size());
}

// Order matters: authenticate, then charge the per-user rate limit, then apply the nickname gate,
// so requests refused for lacking a nickname still use up the caller's budget.
void check_access(Ctx& ctx, Access access) {
  if (access == Access::None) return;
  auto token = bearer_of(ctx.req);
  if (!token.empty()) ctx.caller = authenticate(ctx.svc, token, ctx.now);
  if (!ctx.caller) fail(401, "登录已失效，请重新登录");
  auto& cfg = ctx.svc.cfg;
  if (!ctx.svc.limiter.allow("u:" + ctx.caller->id, cfg.request_burst, cfg.requests_per_second,
                             ctx.now))
    fail(429, "操作太频繁，请稍后再试");
  // Example: a Named route called by a user whose nickname is absent or empty gets a 403 whose
  // details carry needNickname, which the client can act on.
  if (access == Access::Named && (!ctx.caller->nickname || ctx.caller->nickname->empty()))
    fail(403, "请先起个昵称", json{{"needNickname", true}});
}

std::optional<uint64_t> declared_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  auto text = req.get_header_value("Content-Length");
  uint64_t n = 0;
  // from_chars must consume the whole header, so "12abc" or a value too large for uint64_t gives
  // no length.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Reads the body through the content reader, after the caller's sign-in has been checked, so
// that limits apply while it arrives rather than after it has been buffered. A signed-in caller
// over a limit has the rest drained so that their client sees our answer; from anyone else not
// another byte is read (the connection is closed after the answer instead).
void read_body(Ctx& ctx, const Route& route, const httplib::ContentReader* reader) {
  const auto& req = ctx.req;
  // A body-less POST without Content-Length would otherwise wait for the connection to close.
  if (!reader || (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")))
    return;
  const auto& cfg = ctx.svc.cfg;
  // An anonymous route always gets the anonymous limit, even if large_body is set; signed-in
  // routes get the JSON limit when large_body is set and the small one otherwise.
  const size_t limit = route.access == Access::None ? cfg.max_anonymous_body
                       : route.large_body           ? cfg.max_json_body
                                                    : cfg.max_small_body;
  constexpr const char* kTooLarge = "请求内容太大";
  const bool drain = ctx.caller.has_value();
  auto declared = declared_length(req);
  // Only callers who will not be drained are refused on the declared length alone, before a byte
  // is read.
  if (declared && *declared > limit && !drain) fail(400, kTooLarge);
  JsonGuard guard({limit, cfg.max_json_depth, cfg.max_json_values});
  std::string body;
  (*reader)([&](const char* data, size_t n) {
    // The guard sees every chunk. Once it leaves Within, the collected body is freed, and
    // returning drain keeps reading, discarding chunks, for a signed-in caller, or stops the read
    // for anyone else.
    if (guard.feed({data, n}) == JsonGuard::Verdict::Within) {
      body.append(data, n);
      return true;
    }
    std::string().swap(body);
    return drain;
  });
  // The final verdict is checked after reading, so an over-limit body fails here even when the
  // rest was drained.
  if (guard.verdict() == JsonGuard::Verdict::TooLarge) fail(400, kTooLarge);
  if (guard.verdict() == JsonGuard::Verdict::TooComplex) fail(400, "请求内容太复杂");
  ctx.body = std::move(body);
}

// The route for a path and method; nothing is read from the body before one is found.
struct RouteMatch {
  const Route* route = nullptr;
  const std::vector<std::string>* pattern = nullptr;
};
// patterns[r] is the split form of routes[r]. A segment starting with ':' matches anything, and
// the first route matching both path and method wins. When the path matches only under other
// methods, their parameters are still checked, so a bad id gives 400 rather than 405.
RouteMatch find_route(Router& router, const std::string& method,
                      const std::vector<std::string>& segs) {
  bool path_known = false, bad_param = false;
  for (size_t r = 0; r < router.routes.size(); ++r) {
    auto& pat = router.patterns[r];
    if (pat.size() != segs.size()) continue;
    bool match = true;
    for (size_t i = 0; i < pat.size() && match; ++i) match = pat[i][0] == ':' || pat[i] == segs[i];
    if (!match) continue;
    path_known = true;
    if (method == router.routes[r].method) return {&router.routes[r], &pat};
    for (size_t i = 0; i < pat.size(); ++i) {
      bool ok = false;
      if (pat[i][0] == ':' && !valid_param(pat[i], percent_decode(segs[i], &ok))) bad_param = true;
    }
  }
  if (bad_param) fail(400, "路径参数不对");
  if (path_known) fail(405, "不支持这个请求方法");
  fail(404, "没有这个接口");
}

void run_route(Services& svc, const RouteMatch& m, const std::vector<std::string>& segs,
               const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader* reader) {
  // The clock is read once per request, and every handler and check sees this single time.
  Ctx ctx(svc, req, "", svc.clock.now_ms());
  auto& pat = *m.pattern;
  try {
    // Access is checked before the body is read, so read_body knows whether the caller is signed
    // in.
    check_access(ctx, m.route->access);
    read_body(ctx, *m.route, reader);
    for (size_t i = 0; i < pat.size(); ++i) {
      if (pat[i][0] != ':') continue;
      bool ok = false;
      auto value = percent_decode(segs[i], &ok);
      // Parameters are percent-decoded and validated again for the matched route; a failed decode
      // is a 400 as well.
      if (!ok || !valid_param(pat[i], value)) fail(400, "路径参数不对");
      ctx.params.push_back(std::move(value));
    }
    send_json(res, 200, m.route->fn(ctx));
  } catch (const ApiError& e) {
    send_error(res, e);
  }
  // Sent even when the handler failed, so a renewed token is not lost on an error answer.
  if (ctx.caller && !ctx.caller->renewed_token.empty())
    res.set_header("X-Member-Token", ctx.caller->renewed_token);
}

void handle(Router& router, Services& svc, const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader* reader) {
  std::string_view target = req.target;
  // The query string is dropped before routing. Example: "/api/cut" or "/api/cut/" leaves a rest
  // shorter than two characters and gets a 404.
  target = target.substr(0, target.find('?'));
  try {
    auto rest = target.substr(kPrefix.size());
    if (rest.size() < 2 || rest[0] != '/') fail(404, "没有这个接口");
    auto segs = split_path(rest.substr(1));
    run_route(svc, find_route(router, req.method, segs), segs, req, res, reader);
  } catch (const ApiError& e) {
    send_error(res, e);
  } catch (const json::exception& e) {
    // Type errors raised by json accessors inside handlers become a 400 rather than a 500.
    send_error(res, ApiError{400, "请求内容格式不对", nullptr});
  } catch (const StoreUnavailable& e) {
    // Nothing of the request was recorded (or it cannot be known): the client may try again.
    log_line(std::string("unavailable: ") + req.method + " " + std::string(target) + ": " +
             e.what());
    res.set_header("Retry-After", "5");
    send_error(res, ApiError{503, "服务暂时不可用，请稍后再试", nullptr});
  } catch (const std::exception& e) {
    log_line(std::string("error: ") + req.method + " " + std::string(target) + ": " + e.what());
    send_error(res, ApiError{500, "服务器出错了，请稍后再试", nullptr});
  }
}

}  // namespace

void mount_api(httplib::Server& server, Services& svc) {
  // The router is shared by the handlers below, which keep it alive for as long as the server
  // holds them; svc is captured by reference and must outlive the server.
  auto router = std::make_shared<Router>();
  add_account_routes(router->routes);
  add_space_routes(router->routes);
  add_member_routes(router->routes);
  add_invite_routes(router->routes);
  add_folder_routes(router->routes);
  add_work_routes(router->routes);
  add_version_routes(router->routes);
  // Each pattern is split once here, so patterns stays index-aligned with routes for find_route.
  for (auto& r : router->routes) router->patterns.push_back(split_path(r.pattern));

  const std::string pattern = "/api/cut(/.*)?";
  server.Get(pattern, [router, &svc](const httplib::Request& req, httplib::Response& res) {
    // GET passes no content reader, so read_body returns at once and any GET body is ignored.
    handle(*router, svc, req, res, nullptr);
  });
  auto with_body = [router, &svc](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    handle(*router, svc, req, res, &reader);
  };
  server.Post(pattern, with_body);
  server.Put(pattern, with_body);
  server.Delete(pattern, with_body);
  // Preflight requests are answered here without routing or authentication.
  server.Options(pattern, [](const httplib::Request& req, httplib::Response& res) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE");
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.set_header("Access-Control-Max-Age", "600");
    if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
      res.set_header("Access-Control-Allow-Private-Network", "true");
  });
}

}  // namespace kvc
