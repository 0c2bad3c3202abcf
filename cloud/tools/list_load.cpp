// Load driver for the listing benchmark: signs a user in against a running kestavo-cloud,
// fills a space with works, then has N clients load the space for a while and reports the
// latency percentiles and the throughput. With several --port options (instances sharing one
// database) the clients are spread over them; the setup goes through the first.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;

namespace {

struct Options {
  std::string host = "127.0.0.1";
  std::vector<int> ports;
  std::string data;
  int works = 500;
  int clients = 8;
  double seconds = 10;
};

json call(httplib::Client& cli, const std::string& method, const std::string& path,
          const std::string& token, const json& body = nullptr) {
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  httplib::Result r =
      method == "GET"   ? cli.Get(("/api/cut" + path).c_str(), h)
      : method == "PUT" ? cli.Put(("/api/cut" + path).c_str(), h, body.dump(), "application/json")
                        : cli.Post(("/api/cut" + path).c_str(), h, body.dump(), "application/json");
  if (!r || r->status != 200) {
    std::fprintf(stderr, "%s %s failed: %d %s\n", method.c_str(), path.c_str(), r ? r->status : 0,
                 r ? r->body.c_str() : "");
    std::exit(1);
  }
  return json::parse(r->body);
}

std::string sign_in(httplib::Client& cli, const Options& o) {
  const std::string phone = "13000000000";
  call(cli, "POST", "/sms", "", {{"phone", phone}, {"captcha", "bench"}});
  std::ifstream in(o.data + "/sms-codes.txt");
  std::string p, c, code;
  while (in >> p >> c)
    if (p == phone) code = c;
  auto token = call(cli, "POST", "/sms-login", "", {{"phone", phone}, {"code", code}})["token"];
  call(cli, "PUT", "/me", token, {{"nickname", "压测"}});
  return token;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--port")
      o.ports.push_back(std::stoi(v));
    else if (k == "--data")
      o.data = v;
    else if (k == "--works")
      o.works = std::stoi(v);
    else if (k == "--clients")
      o.clients = std::stoi(v);
    else if (k == "--seconds")
      o.seconds = std::stod(v);
  }
  if (o.ports.empty()) {
    std::fputs("usage: kestavo-cloud-list-load --port P [--port P2 …] --data DIR …\n", stderr);
    return 2;
  }
  httplib::Client setup(o.host, o.ports[0]);
  auto token = sign_in(setup, o);
  std::string sid;
  auto spaces = call(setup, "GET", "/spaces", token);
  for (auto& s : spaces["spaces"])
    if (s["kind"] == "private") sid = s["id"];
  std::vector<std::string> folders;
  for (int i = 0; i < 20; ++i)
    folders.push_back(
        call(setup, "POST", "/spaces/" + sid + "/folders", token,
             {{"name", "第 " + std::to_string(i) + " 集"}, {"parentId", nullptr}})["id"]);
  for (int i = 0; i < o.works; ++i)
    call(setup, "POST", "/spaces/" + sid + "/works", token,
         {{"name", "作品 " + std::to_string(i)}, {"folderId", folders[i % folders.size()]}});

  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::duration<double>(o.seconds);
  std::vector<std::vector<double>> lat(o.clients);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const auto begin = clock::now();
  for (int c = 0; c < o.clients; ++c)
    threads.emplace_back([&, c] {
      httplib::Client cli(o.host, o.ports[c % o.ports.size()]);
      cli.set_keep_alive(true);
      httplib::Headers h{{"Authorization", "Bearer " + token}};
      const std::string path = "/api/cut/spaces/" + sid;
      while (clock::now() < end) {
        auto t0 = clock::now();
        auto r = cli.Get(path.c_str(), h);
        auto ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
        if (!r || r->status != 200)
          ++failures;
        else
          lat[c].push_back(ms);
      }
    });
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(clock::now() - begin).count();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  if (all.empty()) return 1;
  auto pct = [&](double p) { return all[std::min(all.size() - 1, size_t(p * all.size()))]; };
  std::printf("cloud list: %d works, %d clients, %zu requests in %.1f s, %d failed\n", o.works,
              o.clients, all.size(), elapsed, failures.load());
  std::printf("cloud list: p50 %.2f ms, p99 %.2f ms, %.0f req/s\n", pct(0.50), pct(0.99),
              all.size() / elapsed);
  return failures > 0 ? 1 : 0;
}
