// Linux desktop: XDG folders, the freedesktop file manager over D-Bus, GIO's default handlers.
#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "lazy_lib.hpp"
#include "platform.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

// The folder name put under both base folders.
constexpr const char* kAppId = "com.kestavo.cut";
// Bounds the ShowItems call so that a file manager that never answers holds the command for at
// most five seconds.
constexpr int kDbusTimeoutMs = 5000;

// HOME when set to non-empty valid UTF-8, else the password database's entry for the real user ID;
// nothing when neither names a folder.
std::optional<std::filesystem::path> home_dir() {
  if (auto h = env_text("HOME"); h && !h->empty()) return std::filesystem::path(*h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

// XDG base directory rule: an unset, empty or relative variable falls back to HOME + default.
FolderResult xdg_folder(const char* var, const char* fallback, const char* what) {
  // Example: XDG_DATA_HOME=/data gives /data/<app id>, while XDG_DATA_HOME=data, being relative,
  // falls back to HOME/.local/share/<app id>.
  if (auto v = env_text(var); v && !v->empty() && (*v)[0] == '/') {
    return {std::filesystem::path(*v) / kAppId, {}};
  }
  auto home = home_dir();
  if (!home) return {{}, std::string("无法确定") + what + "：没有主目录"};
  return {*home / fallback / kAppId, {}};
}

// GIO (with GLib and GObject under it), opened when the desktop is first asked for something.
struct GioApi {
  // Each member takes its type from the GIO header's own declaration, so a call through it is
  // checked against the real signature.
  decltype(&g_error_free) error_free;
  decltype(&g_bus_get_sync) bus_get_sync;
  decltype(&g_variant_builder_init) builder_init;
  decltype(&g_variant_builder_add) builder_add;
  decltype(&g_variant_new) variant_new;
  decltype(&g_variant_unref) variant_unref;
  decltype(&g_dbus_connection_call_sync) call_sync;
  decltype(&g_object_unref) object_unref;
  decltype(&g_app_info_launch_default_for_uri) launch_default_for_uri;
  decltype(&g_get_user_special_dir) user_special_dir;
};

LazyLibrary& gio_library() {
  static LazyLibrary lib("libgio-2.0.so.0");
  return lib;
}

const GioApi* gio() {
  // Built once; later calls from any thread get the same table, so a library or symbol missing at
  // first stays missing for the process.
  static const GioApi api = [] {
    LazyLibrary& l = gio_library();
    return GioApi{
        l.get<decltype(&g_error_free)>("g_error_free"),
        l.get<decltype(&g_bus_get_sync)>("g_bus_get_sync"),
        l.get<decltype(&g_variant_builder_init)>("g_variant_builder_init"),
        l.get<decltype(&g_variant_builder_add)>("g_variant_builder_add"),
        l.get<decltype(&g_variant_new)>("g_variant_new"),
        l.get<decltype(&g_variant_unref)>("g_variant_unref"),
        l.get<decltype(&g_dbus_connection_call_sync)>("g_dbus_connection_call_sync"),
        l.get<decltype(&g_object_unref)>("g_object_unref"),
        l.get<decltype(&g_app_info_launch_default_for_uri)>("g_app_info_launch_default_for_uri"),
        l.get<decltype(&g_get_user_special_dir)>("g_get_user_special_dir")};
  }();
  // All ten symbols must resolve: one missing makes gio() null for good, and callers then fall
  // back or report the library's error.
  static const bool complete = api.error_free && api.bus_get_sync && api.builder_init &&
                               api.builder_add && api.variant_new && api.variant_unref &&
                               api.call_sync && api.object_unref && api.launch_default_for_uri &&
                               api.user_special_dir;
  return complete ? &api : nullptr;
}

// Returns the message and frees the GError, so callers own none afterwards; a null error or
// message gives the fixed text.
std::string take_error(const GioApi& g, GError* err) {
  std::string text = err && err->message ? err->message : "未知错误";
  if (err) g.error_free(err);
  return text;
}

class GioDesktop final : public Desktop {
 public:
  std::string show_items(const std::string& uri) override {
    const GioApi* g = gio();
    if (!g) return gio_library().error();
    GError* err = nullptr;
    // The connection is a reference, released below whether or not the call succeeds.
    GDBusConnection* bus = g->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) return take_error(*g, err);
    GVariantBuilder items;
    // The type string itself: G_VARIANT_TYPE would call a checking function of GLib.
    g->builder_init(&items, reinterpret_cast<const GVariantType*>("as"));
    g->builder_add(&items, "s", uri.c_str());
    // The tuple holds the item list from the builder and an empty second string; call_sync takes
    // the new floating value, so it needs no unref here.
    GVariant* reply = g->call_sync(bus, "org.freedesktop.FileManager1",
                                   "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                   "ShowItems", g->variant_new("(ass)", &items, ""), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err);
    g->object_unref(bus);
    if (!reply) return take_error(*g, err);
    g->variant_unref(reply);
    return {};
  }

  std::string open_uri(const std::string& uri) override {
    const GioApi* g = gio();
    if (!g) return gio_library().error();
    GError* err = nullptr;
    if (!g->launch_default_for_uri(uri.c_str(), nullptr, &err)) return take_error(*g, err);
    return {};
  }
};

// Holds the one Desktop in use; replacing it destroys the previous object.
std::unique_ptr<Desktop>& desktop_slot() {
  static std::unique_ptr<Desktop> d = std::make_unique<GioDesktop>();
  return d;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  // Invalid UTF-8 counts as unset, so callers fall back to their defaults instead of handling
  // broken text.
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
  if (const GioApi* g = gio()) {
    // A null or empty answer from GLib falls through to the home folder, and without one to "/".
    if (const char* v = g->user_special_dir(G_USER_DIRECTORY_VIDEOS); v && *v) return v;
  }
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
  // Each byte outside letters, digits and "/-_.~" becomes %XX: a space becomes %20, the two UTF-8
  // bytes of "é" become %C3%A9.
  for (unsigned char c : absolute_path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      // High nibble first, then low: byte 0xE9 gives 'E' then '9'.
      uri.push_back(hex[c >> 4]);
      uri.push_back(hex[c & 15]);
    }
  }
  return uri;
}

}  // namespace kv
