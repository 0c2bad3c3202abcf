// The test fixture's PostgreSQL: `cloud_pg_cluster start DIR` before the cloud suites,
// `cloud_pg_cluster stop DIR` after them (ctest's fixture cloud_pg).
#include <cstdio>
#include <exception>

#include "pg_cluster.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: cloud_pg_cluster start|stop DIR\n", stderr);
    return 2;
  }
  std::string verb = argv[1];
  try {
    kvtest::PgCluster cluster(argv[2]);
    if (verb == "start")
      cluster.create(argv[2]);
    else if (verb == "stop")
      cluster.destroy();
    else
      return 2;
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cloud_pg_cluster: %s\n", e.what());
    return 1;
  }
}
