#pragma once
#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "api.hpp"
#include "http_front.hpp"
#include "meta_store.hpp"
#include "object_store.hpp"
#include "sweeper.hpp"

namespace kvc {

// The whole service: stores, providers, HTTP server and sweeper, wired from one Config.
class Service {
 public:
  Service(Config cfg, const Clock& clock);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the listen address (port 0 picks one), starts serving and sweeping; returns the port.
  int start();
  void stop();  // finishes requests in flight, then returns
  Sweeper& sweeper() { return *sweeper_; }
  Services& services() { return *services_; }

 private:
  void configure_server();
  FrontLimits front_limits() const;
  void sweep_loop();

  Config cfg_;
  const Clock& clock_;
  std::unique_ptr<MetaStore> db_;
  std::unique_ptr<ObjectStore> objects_;
  std::unique_ptr<Signer> signer_;
  std::unique_ptr<SmsSender> sms_;
  std::unique_ptr<CaptchaVerifier> captcha_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<Sweeper> sweeper_;
  RequestServer server_;
  std::unique_ptr<HttpFront> front_;
  std::thread sweeper_thread_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

// Opens the data folder for the admin tool or the service (creating it on first use).
void prepare_data_dir(const std::string& dir);
// The configured database, or SQLite in the data folder; migrated to the current schema.
std::unique_ptr<MetaStore> open_meta_store(const Config& cfg);

}  // namespace kvc
