#include "service.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "log.hpp"

namespace kvc {

void prepare_data_dir(const std::string& dir) {
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);  // holds the signing secret, the database and every object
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
}  // namespace

Service::Service(Config cfg, const Clock& clock) : cfg_(std::move(cfg)), clock_(clock) {
  prepare_data_dir(cfg_.data_dir);
  db_ = std::make_unique<SqliteStore>(cfg_.data_dir + "/kestavo-cloud.db");
  objects_ = std::make_unique<DiskObjectStore>(cfg_.data_dir + "/objects");
  signer_ = std::make_unique<Signer>(cfg_.data_dir + "/signing.key");
  sms_ = make_sms_sender(cfg_);
  captcha_ = make_captcha_verifier(cfg_);
  services_.reset(new Services{cfg_, clock_, *db_, *objects_, *signer_, *sms_, *captcha_, {}, ""});
  sweeper_ = std::make_unique<Sweeper>(*services_);
  configure_server();
}

Service::~Service() {
  stop();
}

void Service::configure_server() {
  const int threads = cfg_.worker_threads;
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_.set_read_timeout(cfg_.read_timeout_s);
  server_.set_write_timeout(cfg_.write_timeout_s);
  server_.set_keep_alive_max_count(cfg_.keep_alive_max);
  server_.set_tcp_nodelay(true);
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
}

int Service::start() {
  int port = cfg_.listen_port;
  if (port == 0) {
    port = server_.bind_to_any_port(cfg_.listen_host);
    if (port <= 0) throw std::runtime_error("cannot listen on " + cfg_.listen_host);
  } else if (!server_.bind_to_port(cfg_.listen_host, port)) {
    throw std::runtime_error("cannot listen on " + cfg_.listen_host + ":" + std::to_string(port));
  }
  services_->origin = cfg_.public_base.empty()
                          ? "http://" + cfg_.listen_host + ":" + std::to_string(port)
                          : cfg_.public_base;
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  sweeper_thread_ = std::thread([this] { sweep_loop(); });
  return port;
}

void Service::sweep_loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    lock.unlock();
    try {
      sweeper_->run_once();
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
  if (server_.is_running() || listener_.joinable()) server_.stop();
  if (listener_.joinable()) listener_.join();
  if (sweeper_thread_.joinable()) sweeper_thread_.join();
}

}  // namespace kvc
