// The built-in object store behind pre-signed addresses: uploads checked against their MD5
// names, downloads with ranges, and the version documents.
#include <algorithm>
#include <charconv>
#include <memory>

#include "api.hpp"
#include "crypto.hpp"
#include "front_stream.hpp"
#include "log.hpp"
#include "store_urls.hpp"
#include "text.hpp"

namespace kvc {

namespace {

void send_xml_error(httplib::Response& res, int status, const std::string& code,
                    const std::string& message) {
  res.status = status;
  res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code +
                      "</Code><Message>" + html_escape(message) + "</Message></Error>",
                  "application/xml");
}

std::optional<int64_t> to_int(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Checks the address's signature and expiry; a refusal is always 403 so the client re-plans.
bool signature_ok(Services& svc, const httplib::Request& req, const std::string& method,
                  const std::string& key, int64_t size) {
  auto expiry = to_int(req.get_param_value("e"));
  if (!expiry || *expiry * 1000 < svc.clock.now_ms()) return false;
  if (size >= 0 && to_int(req.get_param_value("s")) != size) return false;
  return svc.signer.verify(method, key, *expiry, size, req.get_param_value("sig"));
}

// Always reads the whole body before answering, or the uploader sees a broken connection
// instead of our status.
void drain(const httplib::ContentReader& reader) {
  reader([](const char*, size_t) { return true; });
}

// The body into the writer. Through the front, straight from the connection in large pieces;
// the library's own reader hands it over a few kilobytes at a time, which costs a call chain,
// a copy and a digest update per piece and kept uploads well below what the disk and network
// allow. False when the writer failed; a body that ends early shows in the writer's count.
bool receive_body(const httplib::ContentReader& reader, int64_t length, ObjectWriter& writer) {
  FrontStream* strm = FrontStream::serving();
  if (!strm) {
    bool ok = true;
    reader([&](const char* data, size_t n) {
      if (ok) ok = writer.write(data, n);
      return true;
    });
    return ok;
  }
  constexpr size_t kPiece = 1u << 20;
  std::unique_ptr<char[]> piece(new char[kPiece]);
  for (int64_t left = length; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, kPiece));
    const size_t got = strm->read_fill(piece.get(), want);
    if (got == 0) break;
    if (!writer.write(piece.get(), got)) return false;
    left -= static_cast<int64_t>(got);
  }
  return true;
}

void put_object(Services& svc, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader) {
  const auto wid = req.matches[1].str(), name = req.matches[2].str();
  auto length = to_int(req.get_header_value("Content-Length"));
  auto signed_size = to_int(req.get_param_value("s"));
  if (!valid_object_key(wid, name) || !valid_object_name(name) || !signed_size ||
      !signature_ok(svc, req, "PUT", object_key(wid, name), *signed_size)) {
    if (length) drain(reader);
    return send_xml_error(res, 403, "AccessDenied", "the address is invalid or has expired");
  }
  if (!length) return send_xml_error(res, 411, "MissingContentLength", "Content-Length required");
  const auto md5 = name.substr(0, 32);
  if (req.has_header("Content-MD5")) {
    auto header = req.get_header_value("Content-MD5");
    if (header.size() != 24) {
      drain(reader);
      return send_xml_error(res, 400, "InvalidDigest", "Content-MD5 is malformed");
    }
    if (header != b64(md5_hex_to_bytes(md5))) {
      drain(reader);
      return send_xml_error(res, 400, "BadDigest", "Content-MD5 does not match the name");
    }
  }
  if (*length != *signed_size) {
    drain(reader);
    return send_xml_error(res, 400, "BadDigest", "the length differs from the signed size");
  }
  if (svc.objects.size(wid, name)) {
    drain(reader);
    return send_xml_error(res, 409, "FileAlreadyExists", "the object already exists");
  }
  auto writer = svc.objects.begin_put(wid, name);
  const bool ok = receive_body(reader, *length, *writer);
  switch (ok ? writer->finish(md5, *signed_size) : PutResult::Failed) {
    case PutResult::Stored:
      res.status = 200;
      return;
    case PutResult::AlreadyExists:
      return send_xml_error(res, 409, "FileAlreadyExists", "the object already exists");
    case PutResult::BadDigest:
      return send_xml_error(res, 400, "BadDigest", "the bytes do not match the name");
    case PutResult::Failed:
      log_line("store: cannot write " + wid + "/" + name);
      return send_xml_error(res, 500, "InternalError", "the object could not be stored");
  }
}

// "bytes=N-" or "bytes=N-M"; anything else means the whole object.
struct ByteRange {
  int64_t first = 0;
  std::optional<int64_t> last;
};
std::optional<ByteRange> single_range(const httplib::Request& req) {
  auto h = req.get_header_value("Range");
  if (!h.starts_with("bytes=") || h.find(',') != std::string::npos) return std::nullopt;
  auto spec = h.substr(6);
  auto dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  auto first = to_int(spec.substr(0, dash));
  if (!first || *first < 0) return std::nullopt;
  ByteRange r{*first, std::nullopt};
  if (dash + 1 < spec.size()) {
    r.last = to_int(spec.substr(dash + 1));
    if (!r.last || *r.last < *first) return std::nullopt;
  }
  return r;
}

void serve_object(Services& svc, const httplib::Request& req, httplib::Response& res,
                  std::unique_ptr<ObjectReader> reader) {
  const int64_t size = reader->size();
  // Ranges are answered here; the library's own range handling must not apply them twice.
  auto range = single_range(req);
  const_cast<httplib::Request&>(req).ranges.clear();
  res.set_header("Accept-Ranges", "bytes");
  int64_t begin = 0, end = size;  // [begin, end)
  if (range) {
    if (range->first >= size) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    begin = range->first;
    end = std::min(size, range->last.value_or(size - 1) + 1);
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(begin) + "-" +
                                        std::to_string(end - 1) + "/" + std::to_string(size));
  } else {
    res.status = 200;
  }
  std::shared_ptr<ObjectReader> shared(std::move(reader));
  const size_t chunk = svc.cfg.io_chunk;
  res.set_content_provider(
      static_cast<size_t>(end - begin), "application/octet-stream",
      [shared, begin, chunk](size_t offset, size_t length, httplib::DataSink& sink) {
        std::string buf(std::min(chunk, length), '\0');
        int64_t n = shared->read(begin + static_cast<int64_t>(offset), buf.data(), buf.size());
        if (n <= 0) return false;
        return sink.write(buf.data(), static_cast<size_t>(n));
      });
}

void get_object(Services& svc, const httplib::Request& req, httplib::Response& res) {
  const auto wid = req.matches[1].str(), name = req.matches[2].str();
  if (!valid_object_key(wid, name) || !valid_object_name(name) ||
      !signature_ok(svc, req, "GET", object_key(wid, name), -1))
    return send_xml_error(res, 403, "AccessDenied", "the address is invalid or has expired");
  auto reader = svc.objects.open(wid, name);
  if (!reader) return send_xml_error(res, 404, "NoSuchKey", "the object does not exist");
  serve_object(svc, req, res, std::move(reader));
}

void get_document(Services& svc, const httplib::Request& req, httplib::Response& res) {
  const auto wid = req.matches[1].str();
  auto version = to_int(req.matches[2].str());
  if (!version || *version < 1 || !valid_id(wid) ||
      !signature_ok(svc, req, "GET", document_key(wid, *version), -1))
    return send_xml_error(res, 403, "AccessDenied", "the address is invalid or has expired");
  auto reader = svc.objects.open(wid, document_name(*version));
  if (!reader) return send_xml_error(res, 404, "NoSuchKey", "this version is no longer stored");
  std::string text(static_cast<size_t>(reader->size()), '\0');
  if (reader->read(0, text.data(), text.size()) != reader->size())
    return send_xml_error(res, 500, "InternalError", "the document could not be read");
  res.status = 200;
  res.set_content(std::move(text), "application/json; charset=utf-8");
}

}  // namespace

void mount_store(httplib::Server& server, Services& svc) {
  // Segments are matched loosely here and validated by the handlers, so that a bad key gets a
  // store error instead of falling through.
  const std::string object = R"(/cut-store/o/([^/]+)/([^/]+))";
  server.Put(object,
             [&svc](const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader) { put_object(svc, req, res, reader); });
  server.Get(object, [&svc](const httplib::Request& req, httplib::Response& res) {
    get_object(svc, req, res);
  });
  server.Get(
      R"(/cut-store/d/([^/]+)/([^/]+))",
      [&svc](const httplib::Request& req, httplib::Response& res) { get_document(svc, req, res); });
}

}  // namespace kvc
