// Request heads in, answers out: the byte-level half of the loopback server.
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <cstdio>

#include <cerrno>

#include "http_server.hpp"
#include "textutil.hpp"

namespace kv::http {

namespace {

// Splits on the first and the last space, so a target containing spaces stays whole. For example,
// "GET /a?x=1 HTTP/1.1" gives path "/a" and query "x=1". Only the "HTTP/" prefix of the version is
// checked.
bool parse_request_line(std::string_view line, Request& req) {
  const auto s1 = line.find(' ');
  const auto s2 = line.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return false;
  req.method = std::string(line.substr(0, s1));
  req.target = std::string(line.substr(s1 + 1, s2 - s1 - 1));
  if (line.substr(s2 + 1).substr(0, 5) != "HTTP/") return false;
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
  return !req.path.empty() && req.path.front() == '/';
}

// One Host, and one length however often it is repeated: anything else may be read as two
// different requests by whatever stands between the page and us.
bool unambiguous(const Request& req) {
  int hosts = 0;
  const std::string* length = nullptr;
  for (const auto& [name, value] : req.headers) {
    if (name == "host") ++hosts;
    if (name != "content-length") continue;
    // Repeated Content-Length headers are accepted only when their texts match exactly, so "5" and
    // "05" together are refused.
    if (length && *length != value) return false;
    length = &value;
  }
  // No Host header at all passes; two or more fail.
  return hosts <= 1;
}

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

// Returns 0 on success, or else the status to refuse with. head ends before the blank line. Names
// are lowered, so lookups through header() must use lowercase, and values are trimmed. A line
// without a colon, or whose name is empty or holds a blank, makes the whole head 400.
int parse_head(std::string_view head, Request& req) {
  const auto line_end = head.find("\r\n");
  if (!parse_request_line(head.substr(0, line_end), req)) return 400;
  std::string_view rest =
      line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest.remove_prefix(e == std::string_view::npos ? rest.size() : e + 2);
    const auto colon = h.find(':');
    // A blank inside or around the name (a folded line included) is how one header is made to
    // read as another: refused, as HTTP asks.
    const auto name = h.substr(0, colon);
    if (colon == std::string_view::npos || name.empty() ||
        name.find_first_of(" \t") != std::string_view::npos)
      return 400;
    req.headers.emplace_back(ascii_lower(name), std::string(trim(h.substr(colon + 1))));
  }
  return unambiguous(req) ? 0 : 400;
}

const char* status_text(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

// close_ may already be set by close_after, and it then wins over keep-alive.
std::string Response::head_text(int status, const Headers& headers,
                                std::optional<std::uint64_t> length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  // Without a length and without chunking, the end of the body can only be shown by closing, so
  // the connection is marked to close.
  if (length)
    out += "Content-Length: " + std::to_string(*length) + "\r\n";
  else if (!chunked_)
    close_ = true;
  out += close_ ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  return out;
}

bool Response::send_all(std::string_view bytes, bool more) {
  // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. MSG_MORE lets the kernel hold a head
  // back until the body follows.
  const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0) | (nonblocking_ ? MSG_DONTWAIT : 0);
  while (!bytes.empty() && !failed_) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), flags);
    if (n < 0 && errno == EINTR) continue;
    // A zero or failed send, including EAGAIN on a nonblocking socket, latches failed_, and every
    // later write then returns false at once.
    if (n <= 0)
      failed_ = true;
    else
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return !failed_;
}

bool Response::send(int status, const Headers& headers, std::string_view body) {
  started_ = true;
  std::string out = head_text(status, headers, body.size());
  // For HEAD only the head is sent, still carrying the real body's length.
  if (head_) return send_all(out);
  // Small answers go out in one piece; a large one (a 10 MB read_file) is not copied again.
  if (body.size() <= kCopyLimit) return send_all(out.append(body));
  return send_all(out, /*more=*/true) && send_all(body);
}

bool Response::begin(int status, const Headers& headers, std::optional<std::uint64_t> length) {
  started_ = true;
  return send_all(head_text(status, headers, length));
}

bool Response::begin_chunked(int status, const Headers& headers) {
  Headers h = headers;
  h.emplace_back("Transfer-Encoding", "chunked");
  started_ = chunked_ = true;
  return send_all(head_text(status, h, std::nullopt));
}

bool Response::end_chunks() {
  // For HEAD no terminating chunk is sent, since no chunks were written.
  return head_ ? !failed_ : send_all("0\r\n\r\n");
}

bool Response::write(std::string_view bytes) {
  if (head_) return !failed_;
  if (!chunked_) return send_all(bytes);
  if (bytes.empty()) return !failed_;  // an empty chunk would end the body
  char size[24];
  // Each chunk is its size in hex, CRLF, the bytes, then CRLF. Example: 300 bytes go as "12c\r\n",
  // the data and "\r\n".
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return send_all(std::string_view(size, static_cast<std::size_t>(n)), true) &&
         send_all(bytes, true) && send_all("\r\n");
}

bool Response::write_file(int file_fd, std::uint64_t offset, std::uint64_t length) {
  if (head_ || failed_) return !failed_;
  auto off = static_cast<off_t>(offset);
  while (length > 0) {
    // sendfile advances off itself, and each call asks for at most 1 GiB. A zero return, as when
    // the file has shrunk below the range, counts as a failure just like an error.
    const ssize_t n = ::sendfile(fd_, file_fd, &off, std::min<std::uint64_t>(length, 1u << 30));
    if (n < 0 && errno == EINTR) continue;
    // The assignment latches failed_, and the function then returns false.
    if (n <= 0) return !(failed_ = true);
    length -= static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace kv::http
