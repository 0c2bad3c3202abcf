/*
 * Talks raw HTTP/1.1 to a loopback server for tests. http_connect opens the socket. http_stream
 * sends a request and feeds every received piece to a callback until the callback declines.
 * http_exchange builds on http_stream: it splits the status line and headers from the body and
 * stops once Content-Length bytes have arrived. http_request composes request text that asks the
 * server to close the connection, so a body without a length ends when the socket closes.
 */
#include "raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "textutil.hpp"

namespace kvtest {

int http_connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  return fd;
}

namespace {

void send_all(int fd, std::string_view s) {
  while (!s.empty()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A partial send loops on the
    // remainder.
    const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void http_stream(int port, const std::string& request,
                 const std::function<bool(std::string_view)>& on_data) {
  const int fd = http_connect(port);
  send_all(fd, request);
  char buf[256 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // recv returning 0 (peer closed) or an error ends the loop, and so does on_data returning
    // false.
    if (n <= 0 || !on_data(std::string_view(buf, static_cast<std::size_t>(n)))) break;
  }
  ::close(fd);
}

HttpAnswer http_exchange(int port, const std::string& request, bool head, bool discard) {
  HttpAnswer a;
  std::string head_text;
  bool in_body = false;
  // Stays at the maximum when no Content-Length is given, so the body is read until the server
  // closes.
  std::uint64_t want = UINT64_MAX;
  http_stream(port, request, [&](std::string_view data) {
    if (!in_body) {
      head_text.append(data);
      const auto end = head_text.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      // data now views the body bytes that arrived in the same piece as the end of the head. It
      // points into head_text, so it is copied into rest before head_text is cleared.
      data = std::string_view(head_text).substr(end + 4);
      std::string h = head_text.substr(0, end + 2);
      // In a status line such as "HTTP/1.1 200 OK" the code occupies characters 9 to 11.
      a.status = std::stoi(h.substr(9, 3));
      for (auto pos = h.find("\r\n") + 2; pos < h.size();) {
        const auto e = h.find("\r\n", pos);
        const std::string line = h.substr(pos, e - pos);
        const auto colon = line.find(':');
        // colon + 2 skips ": ". Names are lower-cased so that header() lookups ignore case.
        a.headers[kv::ascii_lower(line.substr(0, colon))] = line.substr(colon + 2);
        pos = e + 2;
      }
      in_body = true;
      // A HEAD answer carries no body, so want = 0 and reading stops right after the head.
      if (head)
        want = 0;
      else if (a.headers.count("content-length"))
        want = std::stoull(a.headers["content-length"]);
      std::string rest(data);
      head_text.clear();
      if (!rest.empty()) {
        a.body_bytes += rest.size();
        if (!discard) a.body += rest;
      }
      return a.body_bytes < want;
    }
    a.body_bytes += data.size();
    if (!discard) a.body.append(data);
    return a.body_bytes < want;
  });
  return a;
}

std::string http_request(const std::string& method, const std::string& target, int port,
                         const std::string& token, const std::string& body,
                         const std::string& extra_headers) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nConnection: close\r\n";
  if (!token.empty()) r += "Cookie: kvt=" + token + "\r\n";
  r += extra_headers;
  // A POST always gets a Content-Length, even "0", so the server never waits for a body.
  if (!body.empty() || method == "POST")
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

}  // namespace kvtest
