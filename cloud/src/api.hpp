#pragma once
#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "meta_store.hpp"
#include "object_store.hpp"
#include "providers.hpp"
#include "rate_limit.hpp"
#include "signer.hpp"

namespace kvc {

using json = nlohmann::json;

// Everything an endpoint may use; built once by the service.
struct Services {
  const Config& cfg;
  const Clock& clock;
  MetaStore& db;
  ObjectStore& objects;
  Signer& signer;
  SmsSender& sms;
  CaptchaVerifier& captcha;
  RateLimiter limiter;
  std::string origin;  // public origin for store and invitation addresses
};

// An answer other than success: the status, the user-facing message and machine facts.
struct ApiError {
  int status;
  std::string message;
  json details;
};
[[noreturn]] void fail(int status, std::string message, json details = nullptr);

struct Caller {
  std::string id;
  std::optional<std::string> nickname;
  std::string phone;
  std::string tier;
  std::string selector;       // of the presented token
  std::string renewed_token;  // sent back in X-Member-Token when not empty
};

enum class Access { None, SignedIn, Named };

struct Ctx {
  Ctx(Services& s, const httplib::Request& r, std::string b, int64_t t)
      : svc(s), req(r), body(std::move(b)), now(t), client_ip(r.remote_addr) {}
  Services& svc;
  const httplib::Request& req;
  std::vector<std::string> params;  // path parameters in pattern order
  std::string body;
  std::optional<Caller> caller;
  int64_t now = 0;
  std::string client_ip;

  const json& input();  // the body as a JSON object; 400 otherwise
  const Caller& me() const { return *caller; }

 private:
  std::optional<json> parsed_;
};

using Handler = std::function<json(Ctx&)>;
struct Route {
  const char* method;
  const char* pattern;  // e.g. "spaces/:sid/works/:wid"; ":code" segments are digits
  Access access;
  Handler fn;
  bool large_body = false;  // takes bodies up to the large limit (the version commit)
};

// Endpoints by resource, each file adding its rows.
void add_account_routes(std::vector<Route>& routes);
void add_space_routes(std::vector<Route>& routes);
void add_member_routes(std::vector<Route>& routes);
void add_invite_routes(std::vector<Route>& routes);
void add_folder_routes(std::vector<Route>& routes);
void add_work_routes(std::vector<Route>& routes);
void add_version_routes(std::vector<Route>& routes);

// Mounts the API under /api/cut on the server.
void mount_api(httplib::Server& server, Services& svc);
// Mounts the object store (/cut-store/…) and the pages outside the API.
void mount_store(httplib::Server& server, Services& svc);
void mount_pages(httplib::Server& server, Services& svc);

// Field readers for request bodies: a missing or mistyped field is a 400.
std::string field_string(const json& body, const char* key);
std::optional<std::string> field_nullable_string(const json& body, const char* key);
int64_t field_int(const json& body, const char* key);
// An id field that may be null or absent; anything but one of our ids is a 400.
std::optional<std::string> field_id(const json& body, const char* key);

}  // namespace kvc
