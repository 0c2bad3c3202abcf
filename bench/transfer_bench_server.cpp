// A loopback HTTP server for the transfer benchmarks: GET /file streams one file from disk, PUT
// /sink reads and drops the request body. It prints its port, then serves until killed.
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  httplib::Server server;
  server.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      res.status = 404;
      return;
    }
    res.set_content_provider(
        static_cast<std::size_t>(st.st_size), "application/octet-stream",
        [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::vector<char> buf(std::min<std::size_t>(length, 256 * 1024));
          const ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(offset));
          return n > 0 && sink.write(buf.data(), static_cast<std::size_t>(n));
        },
        [fd](bool) { ::close(fd); });
  });
  server.Put("/sink", [](const httplib::Request&, httplib::Response& res,
                         const httplib::ContentReader& read) {
    std::size_t total = 0;
    read([&](const char*, std::size_t n) {
      total += n;
      return true;
    });
    res.set_content(std::to_string(total), "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
