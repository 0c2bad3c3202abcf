#include "service.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "log.hpp"
#include "pg_store.hpp"
#include "sqlite_store.hpp"

namespace kvc {

void prepare_data_dir(const std::string& dir) {
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);  // holds the signing secret, the database and every object
}

std::unique_ptr<MetaStore> open_meta_store(const Config& cfg) {
  if (cfg.database.empty())
    return std::make_unique<SqliteStore>(cfg.data_dir + "/kestavo-cloud.db");
  return std::make_unique<PgStore>(cfg.database, cfg.database_connections);
}

namespace {
// Invitation codes in paths are as good as the invitation: keep them out of the log.
std::string redacted_path(const std::string& path) {
  for (const char* marker : {"/invites/", "/cut-join/"}) {
    auto at = path.find(marker);
    if (at == std::string::npos) continue;
    auto begin = at + std::string(marker).size();
    auto end = path.find('/', begin);
    return path.substr(0, begin) + "********" + (end == std::string::npos ? "" : path.substr(end));
  }
  return path;
}
// Every route that takes a body streams it under its own limits. A body sent anywhere else is
// refused unread: the library would otherwise buffer it whole before answering 404.
void refuse_stray_bodies(httplib::Server& server) {
  auto refuse = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    res.status = 404;
  };
  const std::string anything = ".*";  // tried after every route mounted before
  server.Post(anything, refuse).Put(anything, refuse).Patch(anything, refuse);
  server.Delete(anything, refuse);
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "PRI") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 405;  // a method the library would otherwise read a body for
    return httplib::Server::HandlerResponse::Handled;
  });
}
}  // namespace

Service::Service(Config cfg, const Clock& clock) : cfg_(std::move(cfg)), clock_(clock) {
  prepare_data_dir(cfg_.data_dir);
  db_ = open_meta_store(cfg_);
  objects_ = make_object_store(cfg_);
  signer_ = std::make_unique<Signer>(cfg_.data_dir + "/signing.key", cfg_.signing_secret);
  if (db_->shared() && cfg_.signing_secret.empty())
    log_line(
        "note: signingSecret is not configured; instances on other machines will not "
        "accept this one's addresses and renewed tokens");
  sms_ = make_sms_sender(cfg_);
  captcha_ = make_captcha_verifier(cfg_);
  services_.reset(new Services{cfg_, clock_, *db_, *objects_, *signer_, *sms_, *captcha_, {}, ""});
  if (db_->shared()) services_->limiter.keep_in(db_.get());
  sweeper_ = std::make_unique<Sweeper>(*services_);
  configure_server();
}

Service::~Service() {
  stop();
}

void Service::configure_server() {
  // The Keep-Alive header the library writes tells clients how long an idle connection lasts.
  server_.set_keep_alive_timeout(std::max(1, cfg_.idle_timeout_ms / 1000));
  server_.set_keep_alive_max_count(static_cast<size_t>(cfg_.keep_alive_max));
  // The page talks to the API from its own origin: every answer, errors included, must carry
  // these or the page sees a network failure and never reads a renewed token.
  server_.set_default_headers(
      {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", "X-Member-Token"}});
  // Query strings (signatures) and headers (tokens) are never logged.
  server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    log_line(req.remote_addr + " " + req.method + " " + redacted_path(req.path) + " " +
             std::to_string(res.status));
  });
  mount_api(server_, *services_);
  mount_store(server_, *services_);
  mount_pages(server_, *services_);
  refuse_stray_bodies(server_);
}

FrontLimits Service::front_limits() const {
  FrontLimits l;
  l.workers = cfg_.worker_threads;
  l.idle_timeout_ms = cfg_.idle_timeout_ms;
  l.head_timeout_ms = cfg_.head_timeout_ms;
  l.read_timeout_ms = cfg_.read_timeout_ms;
  l.write_timeout_ms = cfg_.write_timeout_ms;
  l.max_connections = cfg_.max_connections;
  l.max_per_address = cfg_.max_connections_per_address;
  l.max_busy_per_address = cfg_.max_busy_per_address;
  l.keep_alive_max = static_cast<size_t>(cfg_.keep_alive_max);
  l.trusted_proxies = cfg_.trusted_proxies;
  return l;
}

int Service::start() {
  front_ = std::make_unique<HttpFront>(server_, front_limits());
  int port = front_->bind(cfg_.listen_host, cfg_.listen_port);
  services_->origin = cfg_.public_base.empty()
                          ? "http://" + cfg_.listen_host + ":" + std::to_string(port)
                          : cfg_.public_base;
  front_->start();
  sweeper_thread_ = std::thread([this] { sweep_loop(); });
  return port;
}

void Service::sweep_loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    lock.unlock();
    try {
      sweeper_->run_if_free();
    } catch (const std::exception& e) {
      log_line(std::string("sweep failed: ") + e.what());
    }
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(cfg_.sweep_interval_ms),
                   [this] { return stopping_; });
  }
}

void Service::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (front_) front_->stop();
  if (sweeper_thread_.joinable()) sweeper_thread_.join();
}

}  // namespace kvc
