/*
 * Reads the JSON configuration over a Config that already holds defaults, then lets environment
 * variables override the database, signing secret and object store. Keys that are absent keep
 * their current value. JSON type errors are rethrown as runtime_error prefixed with the file path.
 * The result is checked for a known default tier and usable thread and connection counts.
 */
#include "config.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kvc {

const Tier& Config::tier(const std::string& name) const {
  auto it = tiers.find(name);
  if (it != tiers.end()) return it->second;
  // Unknown names fall back to the default tier; at() throws if even that is missing, which
  // load_config_file rules out.
  return tiers.at(default_tier);
}

namespace {
template <typename T>
void take(const nlohmann::json& j, const char* key, T& into) {
  // A value of the wrong JSON type makes get throw, which load_config_file turns into a message
  // carrying the path.
  if (j.contains(key)) into = j.at(key).get<T>();
}

Tier read_tier(const std::string& name, const nlohmann::json& j) {
  // Starts from the Tier defaults, so a tier naming only its quota keeps 1 shared space and 10
  // members.
  Tier t{name};
  take(j, "maxSharedSpaces", t.max_shared_spaces);
  take(j, "quota", t.quota);
  take(j, "maxMembers", t.max_members);
  if (t.max_shared_spaces < 0 || t.quota < 0 || t.max_members < 1)
    throw std::runtime_error("tier " + name + ": limits must be positive");
  return t;
}
S3Config read_object_store(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("objectStore must be an object");
  const auto type = j.value("type", std::string());
  if (type != "s3") throw std::runtime_error("objectStore: type must be \"s3\"");
  S3Config s;
  take(j, "endpoint", s.endpoint);
  take(j, "region", s.region);
  take(j, "bucket", s.bucket);
  take(j, "accessKey", s.access_key);
  take(j, "secretKey", s.secret_key);
  take(j, "pathStyle", s.path_style);
  return s;
}

void from_env(const char* name, std::string& into) {
  // An empty variable counts as unset.
  if (const char* v = std::getenv(name); v && *v) into = v;
}
}  // namespace

static void apply_s3_environment(Config& cfg) {
  // Environment S3 keys apply only when the file already chose S3 or KVCLOUD_S3_BUCKET is set; the
  // bucket variable alone creates an S3Config with its defaults.
  if (!cfg.s3 && !std::getenv("KVCLOUD_S3_BUCKET")) return;
  auto& s = cfg.s3 ? *cfg.s3 : cfg.s3.emplace();
  from_env("KVCLOUD_S3_ENDPOINT", s.endpoint);
  from_env("KVCLOUD_S3_REGION", s.region);
  from_env("KVCLOUD_S3_BUCKET", s.bucket);
  from_env("KVCLOUD_S3_ACCESS_KEY", s.access_key);
  from_env("KVCLOUD_S3_SECRET_KEY", s.secret_key);
  std::string path_style;
  from_env("KVCLOUD_S3_PATH_STYLE", path_style);
  // Unset keeps the current style; "0" or "false" selects virtual-host style, and anything else
  // selects path style.
  if (!path_style.empty()) s.path_style = path_style != "0" && path_style != "false";
}

void load_config_file(Config& cfg, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
    take(j, "publicBase", cfg.public_base);
    while (!cfg.public_base.empty() && cfg.public_base.back() == '/') cfg.public_base.pop_back();
    if (j.contains("tiers")) {
      // A tiers object replaces the built-in tiers entirely rather than adding to them.
      cfg.tiers.clear();
      for (auto& [name, t] : j.at("tiers").items()) cfg.tiers[name] = read_tier(name, t);
    }
    take(j, "defaultTier", cfg.default_tier);
    take(j, "sms", cfg.sms_provider);
    take(j, "captcha", cfg.captcha_provider);
    take(j, "requestsPerSecond", cfg.requests_per_second);
    take(j, "requestBurst", cfg.request_burst);
    take(j, "workerThreads", cfg.worker_threads);
    take(j, "maxConnections", cfg.max_connections);
    take(j, "maxConnectionsPerAddress", cfg.max_connections_per_address);
    take(j, "maxBusyPerAddress", cfg.max_busy_per_address);
    take(j, "trustedProxies", cfg.trusted_proxies);
    // A null objectStore leaves cfg.s3 unchanged.
    if (j.contains("objectStore") && !j.at("objectStore").is_null())
      cfg.s3 = read_object_store(j.at("objectStore"));
    take(j, "database", cfg.database);
    take(j, "databaseConnections", cfg.database_connections);
    take(j, "signingSecret", cfg.signing_secret);
    // Given in minutes: 15 becomes 15 × 60000 = 900000 ms.
    if (j.contains("sweepIntervalMinutes"))
      cfg.sweep_interval_ms = j.at("sweepIntervalMinutes").get<int64_t>() * kMinuteMs;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  // Checked after parsing, so the file may rename the tiers and the default together.
  if (!cfg.tiers.count(cfg.default_tier))
    throw std::runtime_error(path + ": defaultTier names no tier");
  if (cfg.worker_threads < 2) throw std::runtime_error(path + ": workerThreads must be >= 2");
  if (cfg.max_connections < 1 || cfg.max_connections_per_address < 1 ||
      cfg.max_busy_per_address < 1)
    throw std::runtime_error(path + ": connection limits must be positive");
  if (cfg.database_connections < 2)
    throw std::runtime_error(path + ": databaseConnections must be >= 2");
}

void apply_environment(Config& cfg) {
  if (const char* v = std::getenv("KVCLOUD_DATABASE"); v && *v) cfg.database = v;
  if (const char* v = std::getenv("KVCLOUD_SIGNING_SECRET"); v && *v) cfg.signing_secret = v;
  apply_s3_environment(cfg);
}

}  // namespace kvc
