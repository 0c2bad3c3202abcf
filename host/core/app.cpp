#include "app.hpp"

#include <unistd.h>

#include "fsops.hpp"
#include "platform.hpp"
#include "textutil.hpp"

namespace kv::cmd {

namespace {

// The application data folder, created on the way.
FolderResult created_data_dir() {
  FolderResult data = ::kv::app_data_dir();
  if (!data.ok()) return data;
  std::error_code ec;
  fs::create_directories(data.path, ec);
  if (ec) return {{}, error_text(ec)};
  return data;
}

}  // namespace

Answer app_data_dir() {
  FolderResult data = ::kv::app_data_dir();
  if (!data.ok()) return Answer::fail(data.error);
  return Answer::ok(utf8_lossy(data.path.string()));
}

Answer auth_load() {
  FolderResult data = created_data_dir();
  if (!data.ok()) return Answer::ok(nullptr);
  return Answer::ok(text_or_null(read_text_file(data.path / "auth.json")));
}

Answer auth_save(const std::optional<std::string>& content) {
  FolderResult data = created_data_dir();
  if (!data.ok()) return Answer::fail(data.error);
  const fs::path file = data.path / "auth.json";
  if (!content) {
    ::unlink(file.c_str());  // signing out: every failure is ignored
    return Answer::ok();
  }
  if (auto err = write_atomic(file, *content, false)) return Answer::fail(error_text(err->ec));
  return Answer::ok();
}

Answer api_base() {
  if (auto v = env_text("KVCUT_API")) return Answer::ok(*v);
  return Answer::ok(kDefaultApiBase);
}

Answer selftest_config() {
  auto name = env_text("KVCUT_SELFTEST");
  if (!name || name->find('\0') != std::string::npos) return Answer::ok(nullptr);
  fs::path file(*name);
  if (!file.is_absolute()) {
    FolderResult data = ::kv::app_data_dir();
    if (!data.ok()) return Answer::ok(nullptr);
    file = data.path / *name;
  }
  return Answer::ok(text_or_null(read_text_file(file)));
}

Answer open_icp_query() {
  const std::string err = desktop().open_uri(kIcpQueryPage);
  if (!err.empty()) return Answer::fail(err);
  return Answer::ok();
}

Answer exit_app(int code, Context& ctx) {
  if (ctx.exit) ctx.exit(code);
  return Answer::ok();
}

Answer videos_dir() {
  return Answer::ok(::kv::videos_dir());
}

Answer open_url(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return Answer::fail("不是网址: " + url);
  const std::string err = desktop().open_uri(url);
  if (!err.empty()) return Answer::fail(err);
  return Answer::ok();
}

}  // namespace kv::cmd
