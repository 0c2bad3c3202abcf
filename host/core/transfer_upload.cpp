// http_put_file: a file streamed to a pre-signed address with its exact length declared, and
// the storage server's answer handed back whatever its status.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "fsops.hpp"
#include "textutil.hpp"
#include "transfer.hpp"
#include "transfer_body.hpp"
#include "transfer_cancel.hpp"
#include "transfer_client.hpp"
#include "transfer_progress.hpp"

namespace kv::cmd {

namespace {

// The local file as the request body: exactly `total` bytes, read as libcurl asks for them.
struct Source {
  int fd;
  std::uint64_t total;
  transfer::Progress& progress;
  std::string error;
  bool ended = false;

  static std::size_t read(char* buf, std::size_t size, std::size_t n, void* self);
  static int seek(void* self, curl_off_t offset, int origin);
};

std::size_t Source::read(char* buf, std::size_t size, std::size_t n, void* self) {
  auto& s = *static_cast<Source*>(self);
  if (!s.progress.may_read()) return CURL_READFUNC_ABORT;
  const std::uint64_t left = s.total - s.progress.done();
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size * n, left));
  ssize_t got = 0;
  if (want > 0) {
    do got = ::read(s.fd, buf, want);
    while (got < 0 && errno == EINTR);
  }
  if (got < 0) {
    s.error = error_text(last_error());
    return CURL_READFUNC_ABORT;
  }
  if (got == 0 && left > 0) {
    // Sending less than the declared length would leave the server waiting for the rest.
    s.error = "the file became shorter while it was being sent";
    return CURL_READFUNC_ABORT;
  }
  s.progress.advance(static_cast<std::size_t>(got));
  if (s.progress.done() == s.total && !s.ended) {
    s.ended = true;
    s.progress.finish();
  }
  return static_cast<std::size_t>(got);
}

// Redirects that keep the method send the body again from the start.
int Source::seek(void* self, curl_off_t offset, int origin) {
  auto& s = *static_cast<Source*>(self);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  if (::lseek(s.fd, offset, SEEK_SET) < 0) return CURL_SEEKFUNC_FAIL;
  s.progress.begin(static_cast<std::uint64_t>(offset), s.total);
  s.ended = false;
  return CURL_SEEKFUNC_OK;
}

bool token_char(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Adds the caller's headers, refusing any that could break out of its own line. The body's
// framing belongs to the host: its exact length, never chunked.
std::string add_caller_headers(transfer::Client& client,
                               const std::map<std::string, std::string>& headers) {
  bool expect = false;
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return token_char(static_cast<unsigned char>(c));
        })) {
      return "invalid HTTP header name: " + name;
    }
    for (unsigned char c : value) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return "invalid value for HTTP header " + name;
    }
    if (iequals(name, "content-length") || iequals(name, "transfer-encoding")) continue;
    expect = expect || iequals(name, "expect");
    // libcurl reads "Name:" as "remove this header"; "Name;" sends it with an empty value.
    client.add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would otherwise ask large bodies to wait for "100 Continue".
  if (!expect) client.add_header("Expect:");
  return {};
}

}  // namespace

Answer http_put_file(const std::string& id, const std::string& url,
                     const std::map<std::string, std::string>& headers, const std::string& path,
                     Context& ctx) {
  std::error_code ec;
  auto p = to_path(path, ec);
  if (!p) return Answer::fail(path + ": " + error_text(ec));
  struct stat st {};
  UniqueFd file = open_regular(*p, ec, &st);
  if (!file) return Answer::fail(path + ": " + error_text(ec));

  transfer::Progress progress(id, ctx);
  Source source{file.get(), static_cast<std::uint64_t>(st.st_size), progress};
  progress.begin(0, source.total);

  transfer::Client client(&id);
  if (!client.setup_error().empty()) return Answer::fail(client.setup_error());
  if (auto bad = add_caller_headers(client, headers); !bad.empty()) {
    return Answer::fail(transfer::failure_text(id, bad));
  }
  CURL* curl = client.handle();
  transfer::curl_api()->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  transfer::curl_api()->easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                                    static_cast<curl_off_t>(source.total));
  transfer::curl_api()->easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, transfer::kSendBuffer);
  transfer::curl_api()->easy_setopt(curl, CURLOPT_READFUNCTION, &Source::read);
  transfer::curl_api()->easy_setopt(curl, CURLOPT_READDATA, &source);
  transfer::curl_api()->easy_setopt(curl, CURLOPT_SEEKFUNCTION, &Source::seek);
  transfer::curl_api()->easy_setopt(curl, CURLOPT_SEEKDATA, &source);

  std::string body;
  const CURLcode rc = client.perform(url, {nullptr, [&body](std::string_view piece) {
                                             body.append(piece);
                                             return true;
                                           }});
  if (!client.has_response()) {
    const std::string why = source.error.empty() ? client.description(rc) : source.error;
    return Answer::fail(transfer::failure_text(id, why));
  }
  if (!source.ended) progress.finish();
  transfer::forget_cancelled(id);
  Json result = Json::object();
  result["status"] = client.status();
  // A body that could not be read whole becomes the empty string.
  result["body"] = rc == CURLE_OK ? transfer::decode_body(body, client.content_type()) : "";
  return Answer::ok(std::move(result));
}

}  // namespace kv::cmd
