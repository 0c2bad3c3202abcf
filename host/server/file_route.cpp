/*
 * Serves one absolute file path for GET or HEAD. The path is opened as a regular file, and errno
 * values become 404, 403 or 500. The Range header then chooses a whole 200, a single 206 with
 * Content-Range, or a multipart/byteranges 206 whose total length is computed before sending.
 * Bodies go out through write_file, and a short transfer marks the connection to close because the
 * promised length is broken. Every answer, errors included, carries the caller's extra headers.
 */
#include "file_route.hpp"

#include "fsops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "fd.hpp"
#include "fsops.hpp"
#include "mime.hpp"
#include "ranges.hpp"

namespace kv::http {

namespace {

void fail(Response& res, int status, const std::string& text, const Headers& extra) {
  Headers h = extra;
  h.emplace_back("Content-Type", "text/plain; charset=utf-8");
  h.emplace_back("X-Content-Type-Options", "nosniff");
  res.send(status, h, text);
}

// Missing entries, a non-directory inside the path, an over-long name and a symlink loop all read
// as not found (404). Permission errors give 403, and anything else gives 500.
int status_for(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 404;
    case EACCES:
    case EPERM:
      return 403;
    default:
      return 500;
  }
}

// Copies [first, last] of the file to the connection; false when the peer left or a read failed
// (the file shrank: the length promised cannot be kept).
bool stream(int fd, const ByteSpan& span, Response& res) {
  return res.write_file(fd, span.first, span.length());
}

std::string content_range(const ByteSpan& s, std::uint64_t size) {
  return "bytes " + std::to_string(s.first) + "-" + std::to_string(s.last) + "/" +
         std::to_string(size);
}

std::string make_boundary() {
  static constexpr char hex[] = "0123456789abcdef";
  std::random_device rd;
  std::string b = "kvcut-";
  // Twenty-four random hex digits after the prefix make it unlikely that the boundary occurs in
  // the file's own bytes.
  for (int i = 0; i < 24; ++i) b.push_back(hex[rd() % 16]);
  return b;
}

void serve_multipart(int fd, const std::vector<ByteSpan>& spans, std::uint64_t size,
                     const std::string& type, Response& res, Headers h) {
  const std::string boundary = make_boundary();
  std::vector<std::string> part_heads;
  // Content-Length of the multipart body is summed in advance: each part's head text plus its span
  // length, then the closing boundary. Example: two 100-byte spans total 2 × (head + 100) + tail.
  std::uint64_t total = 0;
  for (const auto& s : spans) {
    part_heads.push_back("\r\n--" + boundary + "\r\nContent-Type: " + type +
                         "\r\nContent-Range: " + content_range(s, size) + "\r\n\r\n");
    total += part_heads.back().size() + s.length();
  }
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  total += tail.size();
  h.emplace_back("Content-Type", "multipart/byteranges; boundary=" + boundary);
  // For HEAD only the head goes out; res.head() stops the function right after it.
  if (!res.begin(206, h, total) || res.head()) return;
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (!res.write(part_heads[i]) || !stream(fd, spans[i], res)) return res.close_after();
  res.write(tail);
}

}  // namespace

void serve_file(const std::string& path, const Request& req, Response& res, const Headers& extra) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return fail(res, 400, "不是绝对路径: " + path, extra);
  // Opened without waiting: a FIFO named here would otherwise hold this connection's worker.
  std::error_code ec;
  struct stat st {};
  UniqueFd fd = open_regular(path, ec, &st);
  // A directory path, or whatever open_regular reports as invalid_argument, is answered 404 with
  // the directory error text.
  if (ec == std::errc::is_a_directory || ec == std::errc::invalid_argument)
    return fail(res, 404, path + ": " + std::strerror(EISDIR), extra);
  if (ec) return fail(res, status_for(ec.value()), path + ": " + std::strerror(ec.value()), extra);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string type = content_type_for(path);

  Headers h = extra;
  h.emplace_back("Accept-Ranges", "bytes");
  h.emplace_back("Cache-Control", "no-cache");
  const std::string* range = req.header("range");
  const RangePlan plan = range ? plan_ranges(*range, size) : RangePlan{};
  switch (plan.kind) {
    case RangePlan::Kind::Unsatisfiable:
      h.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return fail(res, 416, "请求的范围超出文件大小", h);
    case RangePlan::Kind::Whole:
      h.emplace_back("Content-Type", type);
      // An empty file ends after the head, because the span {0, size - 1} would wrap to a huge
      // last byte.
      if (!res.begin(200, h, size) || res.head() || size == 0) return;
      if (!stream(fd.get(), {0, size - 1}, res)) res.close_after();
      return;
    case RangePlan::Kind::Partial:
      if (plan.spans.size() > 1) return serve_multipart(fd.get(), plan.spans, size, type, res, h);
      h.emplace_back("Content-Type", type);
      h.emplace_back("Content-Range", content_range(plan.spans[0], size));
      if (!res.begin(206, h, plan.spans[0].length()) || res.head()) return;
      if (!stream(fd.get(), plan.spans[0], res)) res.close_after();
      return;
  }
}

}  // namespace kv::http
