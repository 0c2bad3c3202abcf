/*
 * A local HTTP server for the page. gate turns away requests that check_access denies, and handle
 * routes the rest: PUT or POST under /ipc/ goes to bridge commands, under /win/ to window
 * operations, GET /events to the event stream, /file/ to files served sandboxed, and any other GET
 * or HEAD to embedded assets. Async commands run on workers_ and all others on setup_.sync, and
 * send_answer maps each Answer to a status and content type. The listening port can be saved to
 * the cache directory and read back.
 */
#include "app_server.hpp"

#include <charconv>
#include <future>
#include <memory>
#include <mutex>

#include "file_route.hpp"
#include "fsops.hpp"
#include "platform.hpp"
#include "session.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

// substr clamps to the string's length, so a short string simply fails to match, and an empty
// prefix matches everything.
bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

const char* kJson = "application/json; charset=utf-8";
const char* kText = "text/plain; charset=utf-8";

// Answers from /ipc and /win are data, never documents or scripts, whatever their bytes say.
const http::Headers kDataHeaders{{"X-Content-Type-Options", "nosniff"},
                                 {"Cache-Control", "no-store"}};

http::Headers with(http::Headers h, const char* type) {
  h.emplace_back("Content-Type", type);
  return h;
}

// An empty body stands for no arguments and becomes an empty object; parsing throws no exceptions,
// and a discarded result sets ok to false.
Json parse_body(const std::string& body, bool& ok) {
  ok = true;
  if (body.empty()) return Json::object();
  Json j = Json::parse(body, nullptr, false);
  ok = !j.is_discarded();
  return j;
}

// An empty path means there is no cache directory, and both port functions then do nothing.
fs::path port_file() {
  auto cache = cache_dir();
  return cache.ok() ? cache.path / "port" : fs::path();
}

}  // namespace

// Commands that take a raw body get the bytes as sent unless the content type says JSON; every
// other command gets its body parsed as JSON arguments. Returns the error text to answer with, or
// nothing on success.
std::optional<std::string> to_bridge_request(const std::string& name, const http::Request& req,
                                             Request& out) {
  out.name = name;
  const Command* cmd = find_command(name);
  const std::string* type = req.header("content-type");
  if (cmd && cmd->raw_body && !(type && starts_with(*type, "application/json"))) {
    out.body = req.body;
    out.headers = req.headers;
    return std::nullopt;
  }
  bool ok = false;
  out.args = parse_body(req.body, ok);
  if (!ok) return std::string("参数不是合法的 JSON");
  out.headers = req.headers;
  return std::nullopt;
}

int remembered_port() {
  const fs::path f = port_file();
  std::string text;
  // read_all reports failure with a truthy result, so an unreadable file yields 0, which means no
  // remembered port.
  if (f.empty() || read_all(f, text)) return 0;
  int port = 0;
  // from_chars stops at the first non-digit, so "8080\n" still gives 8080; only values from 1 to
  // 65535 are accepted.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && port > 0 && port < 65536 ? port : 0;
}

void remember_port(int port) {
  const fs::path f = port_file();
  if (f.empty()) return;
  std::error_code ec;
  // A failure to create the directory is ignored; the write that follows then fails the same way.
  fs::create_directories(f.parent_path(), ec);
  write_atomic(f, std::to_string(port), false);  // losing it only costs a new origin next time
}

// The token is made once per server; page_url carries it in the query string.
AppServer::AppServer(ServerSetup setup) : setup_(std::move(setup)), token_(http::make_token()) {}

AppServer::~AppServer() {
  stop();
}

// Binding happens first, so a taken port is reported before any request is served.
std::string AppServer::start(int port) {
  if (auto err = server_.bind(port); !err.empty()) return err;
  return server_.start([this](const http::Request& r, http::Response& s) { return gate(r, s); },
                       [this](const http::Request& r, http::Response& s) { handle(r, s); });
}

void AppServer::stop() {
  events_.close_all();
  server_.stop();
}

std::string AppServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port());
}
std::string AppServer::page_url() const {
  return origin() + "/?t=" + token_;
}

// Returning false lets the request through to handle; on denial the answer is 403 and the
// connection is closed after it.
bool AppServer::gate(const http::Request& req, http::Response& res) {
  if (http::check_access(req, token_, port()) != http::Access::Denied) return false;
  res.close_after();
  res.send(403, with(kDataHeaders, kText), "forbidden");
  return true;
}

http::Headers AppServer::base_headers(const http::Request& req) const {
  http::Headers h;
  // When access came from the token in the query, a cookie carrying it is set so later requests
  // can be admitted by cookie instead.
  if (http::check_access(req, token_, port()) == http::Access::Query)
    h.emplace_back("Set-Cookie", http::set_cookie_header(token_));
  return h;
}

// Json is 200 with a JSON body, Stream is chunked 200 with each piece written as it comes, Binary
// is 200 octet-stream, and Error is 400 plain text. If the chunked reply cannot begin, nothing is
// streamed.
void AppServer::send_answer(const Answer& a, http::Response& res) {
  switch (a.type) {
    case Answer::Type::Json: {
      std::string body;
      write_json(a.value, body);
      res.send(200, with(kDataHeaders, kJson), body);
      return;
    }
    case Answer::Type::Stream:
      if (res.begin_chunked(200, with(kDataHeaders, kJson))) {
        a.stream([&res](std::string_view piece) { return res.write(piece); });
        res.end_chunks();
      }
      return;
    case Answer::Type::Binary:
      res.send(200, with(kDataHeaders, "application/octet-stream"), a.bytes);
      return;
    case Answer::Type::Error:
      res.send(400, with(kDataHeaders, kText), a.error());
      return;
  }
}

void AppServer::handle(const http::Request& req, http::Response& res) {
  const std::string& path = req.path;
  const bool get = req.method == "GET" || req.method == "HEAD";
  // The page sends PUT: WebKit's HTTP stack opens a new connection for every POST (a method it
  // may not resend) but reuses a kept-alive one for PUT, and the new connection cost a trivial
  // command half again the floor of the transport. POST stays for scripts and older pages.
  const bool call = req.method == "PUT" || req.method == "POST";
  // substr(5) drops "/ipc/", leaving the percent-decoded command name.
  if (call && starts_with(path, "/ipc/"))
    return handle_ipc(percent_decode(path.substr(5)), req, res);
  if (call && starts_with(path, "/win/"))
    return handle_win(percent_decode(path.substr(5)), req, res);
  if (req.method == "GET" && path == "/events") return events_.serve(res, base_headers(req));
  if (get && starts_with(path, "/file/")) {
    http::Headers h = base_headers(req);
    h.emplace_back("Access-Control-Allow-Origin", origin());
    // A user's .html or .svg is media to the page, never a document of this origin that could
    // reach the commands; scripts in it stay dead even if it is opened directly.
    h.emplace_back("Content-Security-Policy", "sandbox");
    h.emplace_back("X-Content-Type-Options", "nosniff");
    // substr(5) drops only "/file", so "/file/home/a.mp4" serves "/home/a.mp4".
    return http::serve_file(percent_decode(path.substr(5)), req, res, h);
  }
  // Everything else fetched, "/" included, is looked up among the assets; HEAD /events also lands
  // here.
  if (get) return handle_asset(req, res);
  res.send(405, with(kDataHeaders, kText), "method not allowed");
}

void AppServer::handle_asset(const http::Request& req, http::Response& res) {
  // Without an asset lookup every asset is 404.
  auto asset = setup_.assets ? setup_.assets(req.path) : std::nullopt;
  http::Headers h = base_headers(req);
  if (!asset) return (void)res.send(404, with(h, kText), "not found");
  h.emplace_back("Content-Type", asset->type);
  h.emplace_back("Cache-Control", "no-cache");
  res.send(200, h, asset->body);
}

// Events go out on the shared event stream; an exit request is only recorded here and acted on by
// the caller once the answer has gone.
Answer AppServer::run_command(const Request& call, std::optional<int>& exit_code) {
  Context ctx;
  ctx.emit = [this](const std::string& e, const Json& p) { events_.emit(e, p); };
  ctx.exit = [&exit_code](int code) { exit_code = code; };
  return dispatch(call, ctx);
}

Executor& AppServer::executor_for(const std::string& name) {
  const Command* cmd = find_command(name);
  // An unknown command also goes to the sync executor, where dispatch answers it.
  return cmd && cmd->kind == Kind::Async ? static_cast<Executor&>(workers_) : *setup_.sync;
}

void AppServer::handle_ipc(const std::string& name, const http::Request& req, http::Response& res) {
  Request call;
  if (auto err = to_bridge_request(name, req, call)) return send_answer(Answer::fail(*err), res);
  std::optional<int> exit_code;
  Answer answer;
  // The task writes answer and exit_code by reference, so this relies on run returning only after
  // the task has finished.
  executor_for(name).run([&] { answer = run_command(call, exit_code); });
  send_answer(answer, res);
  // Exit is handled after the answer is sent, so the client still receives it.
  if (exit_code && setup_.on_exit) setup_.on_exit(*exit_code);
}

void AppServer::call(Request call, std::function<void(Answer)> answered) {
  Executor& where = executor_for(call.name);
  where.post([this, call = std::move(call), answered = std::move(answered)] {
    std::optional<int> exit_code;
    answered(run_command(call, exit_code));
    if (exit_code && setup_.on_exit) setup_.on_exit(*exit_code);
  });
}

void AppServer::handle_win(const std::string& op, const http::Request& req, http::Response& res) {
  bool ok = false;
  const Json args = parse_body(req.body, ok);
  if (!ok) return send_answer(Answer::fail("参数不是合法的 JSON"), res);
  if (!is_window_op(op) || !setup_.window)
    return send_answer(Answer::fail(unknown_op_error(op)), res);
  // The window operation may call finish later or more than once; the shared once_flag lets only
  // the first answer set the promise, and copies of finish share it.
  std::promise<Answer> answered;
  auto result = answered.get_future();
  auto once = std::make_shared<std::once_flag>();
  auto finish = [&answered, once](Answer a) {
    std::call_once(*once, [&] { answered.set_value(std::move(a)); });
  };
  // Window operations run on the window thread when there is one; this HTTP thread waits on the
  // future until an answer arrives.
  Executor& where = setup_.window_thread ? *setup_.window_thread : *setup_.sync;
  where.post([&, finish] {
    // An exception from the operation becomes a failed answer instead of leaving the request
    // unanswered.
    try {  // nothing may unwind into the window toolkit's main loop
      call_window_op(*setup_.window, op, args, finish);
    } catch (const std::exception& e) {
      finish(Answer::fail(e.what()));
    }
  });
  send_answer(result.get(), res);
}

}  // namespace kv
