// Linux desktop: XDG folders, the freedesktop file manager over D-Bus, GIO's default handlers.
#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

constexpr const char* kAppId = "com.kestavo.cut";
constexpr int kDbusTimeoutMs = 5000;

std::optional<std::filesystem::path> home_dir() {
  if (auto h = env_text("HOME"); h && !h->empty()) return std::filesystem::path(*h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

// XDG base directory rule: an unset, empty or relative variable falls back to HOME + default.
FolderResult xdg_folder(const char* var, const char* fallback, const char* what) {
  if (auto v = env_text(var); v && !v->empty() && (*v)[0] == '/') {
    return {std::filesystem::path(*v) / kAppId, {}};
  }
  auto home = home_dir();
  if (!home) return {{}, std::string("无法确定") + what + "：没有主目录"};
  return {*home / fallback / kAppId, {}};
}

std::string take_error(GError* err) {
  std::string text = err && err->message ? err->message : "未知错误";
  if (err) g_error_free(err);
  return text;
}

class GioDesktop final : public Desktop {
 public:
  std::string show_items(const std::string& uri) override {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) return take_error(err);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err);
    g_object_unref(bus);
    if (!reply) return take_error(err);
    g_variant_unref(reply);
    return {};
  }

  std::string open_uri(const std::string& uri) override {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return take_error(err);
    return {};
  }
};

std::unique_ptr<Desktop>& desktop_slot() {
  static std::unique_ptr<Desktop> d = std::make_unique<GioDesktop>();
  return d;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!utf8_valid(s)) return std::nullopt;
  return s;
}

FolderResult app_data_dir() {
  return xdg_folder("XDG_DATA_HOME", ".local/share", "应用数据目录");
}
FolderResult cache_dir() {
  return xdg_folder("XDG_CACHE_HOME", ".cache", "缓存目录");
}

std::string videos_dir() {
  if (const char* v = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS); v && *v) return v;
  auto home = home_dir();
  return home ? home->string() : std::string("/");
}

Desktop& desktop() {
  return *desktop_slot();
}
void set_desktop_for_tests(std::unique_ptr<Desktop> d) {
  desktop_slot() = std::move(d);
}

std::string file_uri(const std::string& absolute_path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolute_path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(hex[c >> 4]);
      uri.push_back(hex[c & 15]);
    }
  }
  return uri;
}

}  // namespace kv
