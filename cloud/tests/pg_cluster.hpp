#pragma once
// A private PostgreSQL for tests, from the Debian server binaries: initdb into a temporary
// folder, a unix socket in that folder and no TCP, stopped at the end. The server refuses to run
// as root, so under root its programs run as the `postgres` system user (from the package).
//
// One cluster serves a whole test process, each test on a fresh database. Under ctest the
// fixture `cloud_pg` starts one cluster for every test process and names its folder in
// KV_TEST_PG; run by hand, a test binary starts its own on first use. Tests that stop or restart
// the server make a private PgCluster of their own.
#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvtest {

class PgCluster {
 public:
  static constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

  // A new cluster in a fresh temporary folder, started.
  PgCluster() {
    char tmpl[] = "/tmp/kvcloud-pg-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    create(tmpl);
    owned_ = true;
  }
  // The cluster of the folder `dir`: made and started by `create`, or already running there.
  explicit PgCluster(std::string dir) : dir_(std::move(dir)) {}
  ~PgCluster() {
    if (owned_) destroy();
  }
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // The cluster every test of this process uses.
  static PgCluster& shared() {
    static std::unique_ptr<PgCluster> cluster = [] {
      const char* dir = std::getenv("KV_TEST_PG");
      return dir && *dir ? std::make_unique<PgCluster>(dir) : std::make_unique<PgCluster>();
    }();
    return *cluster;
  }

  // Initialises and starts a cluster in `dir` (emptied first; a server left running there by
  // an interrupted run is stopped).
  void create(const std::string& dir) {
    dir_ = dir;
    if (std::filesystem::exists(data())) run({"pg_ctl", "-D", data(), "-m", "immediate", "stop"});
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    hand_over(dir_);
    if (run({"initdb", "-D", data(), "-U", "kv", "-A", "trust", "-E", "UTF8", "--no-locale",
             "--no-sync"}) != 0)
      throw std::runtime_error("initdb failed (see " + dir_ + ")");
    start();
  }

  void start() {
    // A private socket directory and no TCP: nothing else on the machine can reach it.
    std::string opts = "-k " + dir_ + " -c listen_addresses= -c fsync=off -c max_connections=300" +
                       " -c full_page_writes=off -c synchronous_commit=off";
    if (run({"pg_ctl", "-D", data(), "-o", opts, "-l", dir_ + "/server.log", "-w", "start"}) != 0)
      throw std::runtime_error("PostgreSQL did not start (see " + dir_ + "/server.log)");
  }
  // "fast" ends every session at once, as an operator's restart does.
  void stop(const std::string& mode = "fast") {
    run({"pg_ctl", "-D", data(), "-m", mode, "-w", "stop"});
  }
  void restart() {
    stop();
    start();
  }
  void destroy() {
    stop("immediate");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string uri(const std::string& db) const {
    return "postgresql:///" + db + "?host=" + dir_ + "&user=kv";
  }

  // A fresh, empty database; returns its address.
  std::string create_database() {
    static std::atomic<int> n{0};
    auto name = "t" + std::to_string(getpid()) + "_" + std::to_string(n++);
    admin("DROP DATABASE IF EXISTS " + name);
    admin("CREATE DATABASE " + name + " STRATEGY FILE_COPY");
    return uri(name);
  }
  void drop_database(const std::string& uri_text) {
    auto name = uri_text.substr(std::string("postgresql:///").size());
    name = name.substr(0, name.find('?'));
    admin("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  }

  // One statement as the superuser on the maintenance database; throws with the reason.
  void admin(const std::string& sql) const {
    PGconn* c = PQconnectdb(uri("postgres").c_str());
    std::string error;
    if (PQstatus(c) != CONNECTION_OK) {
      error = PQerrorMessage(c);
    } else {
      PQsetNoticeProcessor(
          c, [](void*, const char*) {}, nullptr);
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        error = PQresultErrorMessage(r);
      PQclear(r);
    }
    PQfinish(c);
    if (!error.empty()) throw std::runtime_error(sql + ": " + error);
  }

  const std::string& dir() const { return dir_; }

 private:
  std::string data() const { return dir_ + "/data"; }

  // The server's programs refuse root; then they run as the package's system user.
  static const passwd* server_user() {
    if (geteuid() != 0) return nullptr;
    const passwd* pw = getpwnam("postgres");
    if (!pw) throw std::runtime_error("running as root without a postgres user to run the server");
    return pw;
  }
  static void hand_over(const std::string& path) {
    if (auto pw = server_user()) {
      if (chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path + " to the postgres user");
    }
  }

  int run(std::vector<std::string> args) const {
    auto pw = server_user();
    args[0] = kBin + args[0];
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (pw && (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)) _exit(126);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  bool owned_ = false;
};

}  // namespace kvtest
