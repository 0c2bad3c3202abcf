// The page's loopback origin: the page's files, its commands, its events, its window operations
// and the user's files, all behind the token. The window and browser mode differ only in the
// executor that runs synchronous commands, the window they hand over and what exiting means.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assets.hpp"
#include "bridge.hpp"
#include "event_hub.hpp"
#include "executors.hpp"
#include "http_server.hpp"
#include "window_ops.hpp"

namespace kv {

struct ServerSetup {
  http::AssetSource assets;
  Executor* sync = nullptr;     // one at a time, in arrival order
  WindowOps* window = nullptr;  // set later with set_window() when the window needs the server
  // Called once the answer of the exit_app call that asked for it has been sent.
  std::function<void(int code)> on_exit;
  // Where window operations run: the window toolkit's thread. Null: on `sync`.
  Executor* window_thread = nullptr;
};

class AppServer {
 public:
  explicit AppServer(ServerSetup setup);
  ~AppServer();

  // Listens on 127.0.0.1:port (0 = a free port). An error text, or empty when listening.
  std::string start(int port);
  void stop();

  int port() const { return server_.port(); }
  const std::string& token() const { return token_; }
  std::string origin() const;
  std::string page_url() const;  // origin + "/?t=" + token

  // Events to the page, from any thread.
  void emit(const std::string& event, const Json& payload) { events_.emit(event, payload); }
  http::EventHub& events() { return events_; }
  void set_window(WindowOps* w) { setup_.window = w; }

  // Runs one command where its kind says, as a POST to /ipc would, without waiting for it:
  // `answered` gets the answer on the thread that ran it. For routes of the window other than
  // the loopback (binary answers through the window's own scheme).
  void call(Request call, std::function<void(Answer)> answered);

 private:
  bool gate(const http::Request& req, http::Response& res);
  void handle(const http::Request& req, http::Response& res);
  void handle_ipc(const std::string& name, const http::Request& req, http::Response& res);
  void handle_win(const std::string& op, const http::Request& req, http::Response& res);
  void handle_asset(const http::Request& req, http::Response& res);
  void send_answer(const Answer& a, http::Response& res);
  Answer run_command(const Request& call, std::optional<int>& exit_code);
  Executor& executor_for(const std::string& name);
  http::Headers base_headers(const http::Request& req) const;

  ServerSetup setup_;
  std::string token_;
  http::EventHub events_;
  WorkerPool workers_;
  http::Server server_;
};

// Parses a page request into the bridge's form; an error text when the body is not JSON.
std::optional<std::string> to_bridge_request(const std::string& name, const http::Request& req,
                                             Request& out);

// The port the last start used (from the cache folder), or 0.
int remembered_port();
void remember_port(int port);

}  // namespace kv
