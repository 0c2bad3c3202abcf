#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"

namespace kvc {

// A tier decides what a space owner may have; spaces take their limits from their owner's tier.
struct Tier {
  std::string name;
  int64_t max_shared_spaces = 1;
  int64_t quota = 5368709120;  // 5 GiB per space
  int64_t max_members = 10;
};

// An S3-compatible object store in place of the objects folder of the data folder.
struct S3Config {
  std::string endpoint;  // "https://s3.eu-central-1.amazonaws.com", "http://10.0.0.5:9000"
  std::string region = "us-east-1";
  std::string bucket;
  std::string access_key;
  std::string secret_key;  // never logged
  // true: <endpoint>/<bucket>/<key>; false: <bucket>.<endpoint host>/<key>
  bool path_style = true;
};

// Every tunable of the service in one place. The defaults run a one-machine install with no
// configuration file; `<data>/config.json` (or --config) overrides the keys it names.
struct Config {
  std::string data_dir;
  // A PostgreSQL address (postgresql://…) for the records; empty: SQLite in the data folder.
  // Several instances on one database serve as one.
  std::string database;
  int database_connections = 8;  // per instance
  // The secret of pre-signed addresses and renewed tokens. Empty: generated once into the data
  // folder, which suits one machine; instances on several machines must share one.
  std::string signing_secret;
  std::string listen_host = "127.0.0.1";
  int listen_port = 8787;
  // Origin used in pre-signed and invitation addresses, e.g. "https://cut.example.org".
  // Empty: derived from the listen address.
  std::string public_base;

  std::map<std::string, Tier> tiers{{"普通", Tier{"普通"}}};
  std::string default_tier = "普通";
  std::string sms_provider = "dev";
  std::string captcha_provider = "dev";

  // Sign-in
  int64_t code_ttl_ms = 5 * kMinuteMs;
  int code_max_attempts = 5;
  int64_t code_interval_ms = 60 * kSecondMs;
  int codes_per_phone_per_day = 10;
  int codes_per_ip_per_hour = 20;
  int64_t token_ttl_ms = 60 * kDayMs;
  int64_t token_renew_after_ms = 7 * kDayMs;
  int64_t token_grace_ms = 5 * kMinuteMs;

  // Request limits. Bodies are limited by who sends them: the sign-in endpoints take a few
  // kilobytes from anyone, signed-in callers a megabyte, and only the version commit, which
  // carries a whole draft, the large limit.
  size_t max_json_body = 64u << 20;
  size_t max_small_body = 1u << 20;
  size_t max_anonymous_body = 4096;
  int max_json_depth = 32;
  size_t max_json_values = 500000;
  int invite_lookups_per_minute = 30;
  double requests_per_second = 20;  // sustained rate per signed-in user
  double request_burst = 60;

  // Object store: absent means the objects folder of the data folder.
  std::optional<S3Config> s3;
  int64_t put_url_ttl_ms = 6 * kHourMs;
  int64_t get_url_ttl_ms = 24 * kHourMs;

  // Retention
  int64_t bin_retention_ms = 30 * kDayMs;
  int64_t stale_upload_ms = 7 * kDayMs;
  int64_t garbage_grace_ms = 24 * kHourMs;
  int64_t sweep_interval_ms = kHourMs;

  // HTTP. The front reads every connection until its request is complete (http_front.hpp), so
  // workers only ever see whole heads; the timeouts below are what a client may take.
  int worker_threads = 32;
  int idle_timeout_ms = 5 * 1000;    // a connection with no request begun
  int head_timeout_ms = 10 * 1000;   // a request head (and a small body), from its first byte
  int read_timeout_ms = 20 * 1000;   // a larger body: longest pause
  int write_timeout_ms = 30 * 1000;  // an answer: longest pause
  int max_connections = 2048;
  int max_connections_per_address = 64;
  int max_busy_per_address = 8;  // requests of one client in workers at once
  int keep_alive_max = 1000;
  // Reverse proxies whose X-Forwarded-For names the client (for the per-address caps and
  // limits); any other peer is taken as the client itself.
  std::vector<std::string> trusted_proxies;
  size_t io_chunk = 256u << 10;

  const Tier& tier(const std::string& name) const;
};

// Reads the JSON configuration file over the defaults; throws with a readable message.
void load_config_file(Config& cfg, const std::string& path);
// The environment overrides the file: KVCLOUD_DATABASE, KVCLOUD_SIGNING_SECRET, and the object
// store's KVCLOUD_S3_* keys (secrets need not be written into config.json; KVCLOUD_S3_BUCKET
// alone is enough to choose S3).
void apply_environment(Config& cfg);

}  // namespace kvc
