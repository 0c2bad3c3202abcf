// http_get_file: a download into "<out>.part" that resumes from what an earlier attempt left
// there, and takes the destination's name only once the file is complete. The answer carries the
// MD5 of the file's bytes, hashed as they are written, so that checking a download costs no
// second read of it.
#include <fcntl.h>
#include <sys/stat.h>

#include "fsops.hpp"
#include "md5_beside.hpp"
#include "transfer.hpp"
#include "transfer_body.hpp"
#include "transfer_cancel.hpp"
#include "transfer_client.hpp"
#include "transfer_progress.hpp"

namespace kv::cmd {

namespace {

// An error page is only needed for its first few hundred characters.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// Does a Content-Range value ("bytes 100-199/200") start at `offset`? An answer without one is
// taken at its word.
bool starts_at(const std::string& content_range, std::uint64_t offset) {
  if (content_range.empty()) return true;
  const auto space = content_range.find(' ');
  const auto dash = content_range.find('-', space);
  if (space == std::string::npos || dash == std::string::npos) return false;
  const std::string start = content_range.substr(space + 1, dash - space - 1);
  return !start.empty() && start.find_first_not_of("0123456789") == std::string::npos &&
         start == std::to_string(offset);
}

class Download {
 public:
  Download(const std::string& id, fs::path out, Context& ctx)
      : id_(id), out_(std::move(out)), part_(out_.string() + ".part"), progress_(id, ctx) {}

  Answer run(const std::string& url);

 private:
  // What the answer to the request turned out to be.
  enum class Mode { NoResponse, Writing, Complete, Refused, OpenFailed, Misplaced };

  bool on_response();
  bool open_part(int flags);
  bool on_body(std::string_view piece);
  std::error_code hash_part();
  Answer finish_writing(CURLcode rc);
  Answer take_name();

  const std::string& id_;
  fs::path out_;
  fs::path part_;
  transfer::Progress progress_;
  transfer::Client* client_ = nullptr;
  Md5Beside md5_;
  std::uint64_t have_ = 0;
  Mode mode_ = Mode::NoResponse;
  long status_ = 0;
  UniqueFd file_;
  std::error_code file_error_;
  std::string error_body_;
  bool error_body_cut_ = false;
};

Answer Download::run(const std::string& url) {
  if (!md5_.usable()) return Answer::fail("MD5 不可用");
  struct stat st {};
  have_ = ::stat(part_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

  transfer::Client client(&id_);
  if (!client.setup_error().empty()) return Answer::fail(client.setup_error());
  client_ = &client;
  if (have_ > 0) client.add_header("Range: bytes=" + std::to_string(have_) + "-");
  const CURLcode rc = client.perform(
      url, {[this] { return on_response(); }, [this](std::string_view p) { return on_body(p); }});

  switch (mode_) {
    case Mode::NoResponse:
      return Answer::fail(transfer::failure_text(id_, client.description(rc)));
    case Mode::Complete:
      if ((file_error_ = hash_part())) return Answer::fail(error_text(file_error_));
      return take_name();
    case Mode::Refused: {
      // A body that could not be read counts as empty.
      const bool readable = rc == CURLE_OK || error_body_cut_;
      const std::string text =
          readable ? transfer::decode_body(error_body_, client.content_type()) : "";
      return Answer::fail(transfer::status_failure(status_, text));
    }
    case Mode::OpenFailed:
      return Answer::fail(error_text(file_error_));
    case Mode::Misplaced:
      return Answer::fail(transfer::status_failure(
          status_, "Content-Range 与已下载的 " + std::to_string(have_) + " 字节不衔接"));
    case Mode::Writing:
      return finish_writing(rc);
  }
  return Answer::fail(client.description(rc));
}

bool Download::on_response() {
  status_ = client_->status();
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  std::uint64_t done = 0;
  if (status_ == 200) {
    flags |= O_TRUNC;  // the server sends the whole file, whatever was asked
  } else if (status_ == 206) {
    // Appending a piece that does not start where the part file ends would corrupt the file.
    if (!starts_at(client_->header("Content-Range"), have_)) {
      mode_ = Mode::Misplaced;
      return false;
    }
    flags |= O_APPEND;
    done = have_;
    // The answer's digest covers the whole file, the part already on disk first.
    if ((file_error_ = hash_part())) {
      mode_ = Mode::OpenFailed;
      return false;
    }
  } else if (status_ == 416) {
    mode_ = Mode::Complete;  // nothing left to send: the part file is the whole file
    return false;
  } else {
    mode_ = Mode::Refused;
    return true;
  }
  if (!open_part(flags)) return false;
  mode_ = Mode::Writing;
  progress_.begin(done, done + client_->content_length().value_or(0));
  return true;
}

bool Download::open_part(int flags) {
  file_.reset(::open(part_.c_str(), flags, 0644));
  if (file_) return true;
  file_error_ = last_error();
  mode_ = Mode::OpenFailed;
  return false;
}

std::error_code Download::hash_part() {
  UniqueFd fd(::open(part_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return last_error();
  return md5_.add_file(fd.get());
}

bool Download::on_body(std::string_view piece) {
  if (mode_ == Mode::Refused) {
    const std::size_t room = kErrorBodyLimit - error_body_.size();
    error_body_.append(piece.substr(0, room));
    error_body_cut_ = piece.size() >= room;
    return !error_body_cut_;
  }
  while (!piece.empty()) {
    if (!progress_.may_read()) return false;
    const std::string_view chunk = piece.substr(0, transfer::kChunkSize);
    if ((file_error_ = write_fully(file_.get(), chunk))) return false;
    md5_.add(chunk);
    progress_.advance(chunk.size());
    piece.remove_prefix(chunk.size());
  }
  return true;
}

Answer Download::finish_writing(CURLcode rc) {
  if (rc == CURLE_OK && ::close(file_.release()) != 0) file_error_ = last_error();
  if (rc != CURLE_OK || file_error_) {
    // The part file keeps what was written, for the next attempt to resume from.
    const std::string why = file_error_ ? error_text(file_error_) : client_->description(rc);
    return Answer::fail(transfer::failure_text(id_, why));
  }
  progress_.finish();
  transfer::forget_cancelled(id_);
  return take_name();
}

Answer Download::take_name() {
  std::error_code ec;
  fs::rename(part_, out_, ec);
  if (ec) return Answer::fail(error_text(ec));
  return Answer::ok(Json{{"md5", md5_.hex()}});
}

}  // namespace

Answer http_get_file(const std::string& id, const std::string& url, const std::string& out,
                     Context& ctx) {
  std::error_code ec;
  auto target = to_path(out, ec);
  if (!target) return Answer::fail(error_text(ec));
  if (target->has_parent_path()) {
    fs::create_directories(target->parent_path(), ec);
    if (ec) return Answer::fail(error_text(ec));
  }
  return Download(id, *target, ctx).run(url);
}

}  // namespace kv::cmd
