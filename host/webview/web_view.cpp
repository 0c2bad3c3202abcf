#include "web_view.hpp"

#include <webkit2/webkit2.h>

#include "platform.hpp"

namespace kv::shell {

namespace {

constexpr const char* kMessageChannel = "kvWindow";

// Tells the window when the page has painted (its load and two frames later: the first frame
// drawn after load has been handed on) and when it has booted. In every page of the origin, so
// that the stand-in lifts whatever page the window shows.
constexpr const char* kPaintReport = R"js(
(() => {
  const post = (m) => window.webkit.messageHandlers.kvWindow.postMessage(m);
  addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => post('first-paint'))), { once: true });
  new MutationObserver((_, seen) => {
    if (document.body && document.body.dataset.booted) { seen.disconnect(); post('booted'); }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-booted'] });
})();
)js";

bool starts_with(const std::string& s, const std::string& p) {
  return s.rfind(p, 0) == 0;
}

// The page stays on its own origin: links elsewhere open in the user's browser, and nothing
// (a dropped file, a stray link) replaces the page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, const WebViewSetup* setup) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const bool ours = starts_with(uri, setup->origin + "/") || uri == "about:blank";
  if (ours && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (!ours && (starts_with(uri, "http://") || starts_with(uri, "https://")) &&
      webkit_navigation_action_is_user_gesture(action))
    desktop().open_uri(uri);
  return TRUE;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                const WebViewSetup* setup) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value) || !setup->on_message) return;
  gchar* text = jsc_value_to_string(value);
  setup->on_message(text);
  g_free(text);
}

WebKitUserContentManager* message_channel(const WebViewSetup* setup) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::kvWindow", G_CALLBACK(on_message),
                   const_cast<WebViewSetup*>(setup));
  webkit_user_content_manager_register_script_message_handler(content, kMessageChannel);
  // The view never leaves the origin (on_decide_policy), so no allow list is needed.
  WebKitUserScript* report =
      webkit_user_script_new(kPaintReport, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, report);
  webkit_user_script_unref(report);
  return content;
}

}  // namespace

}  // namespace kv::shell

using kv::shell::WebViewSetup;

extern "C" [[gnu::visibility("default")]] GtkWidget* kv_web_view_new(const WebViewSetup* setup) {
  // Media must start without a user gesture, or the page's audio context never resumes.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, setup->devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  WebKitUserContentManager* content = kv::shell::message_channel(setup);
  GObject* view = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies",
                                                     policies, "settings", settings,
                                                     "user-content-manager", content, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  if (!view) return nullptr;
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &setup->background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(kv::shell::on_decide_policy),
                   const_cast<WebViewSetup*>(setup));
  // The window's only close button is in the page: a crashed page would leave a window nobody can
  // close, so it is loaded again.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason) {
                     if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(v);
                   }),
                   nullptr);
  return GTK_WIDGET(view);
}

extern "C" [[gnu::visibility("default")]] void kv_web_view_load(GtkWidget* view, const char* uri) {
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
}
