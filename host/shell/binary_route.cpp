#include "binary_route.hpp"

#include <string>
#include <string_view>

#include "textutil.hpp"

namespace kv::shell {

namespace {

constexpr std::string_view kPrefix = "kvcut://ipc/";

struct Route {
  AppServer* server;
  std::string origin;
};

// The answer's own buffer becomes the stream WebKit reads, without a copy.
GInputStream* stream_of(std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  GBytes* b = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(b);
  g_bytes_unref(b);
  return stream;
}

void respond(WebKitURISchemeRequest* request, const std::string& origin, int status,
             const char* type, std::string body) {
  const auto size = static_cast<gint64>(body.size());
  GInputStream* stream = stream_of(std::move(body));
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(res, status, nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // In the headers rather than set_content_type: WebKit takes the page's Content-Type from these.
  soup_message_headers_append(h, "Content-Type", type);
  // The page's origin is another than the scheme's: without this the page may not read the answer.
  soup_message_headers_append(h, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-store");
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(res, h);
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
}

// Every answer type as the loopback sends it: the page reads both routes with the same code.
void respond(WebKitURISchemeRequest* request, const std::string& origin, Answer a) {
  switch (a.type) {
    case Answer::Type::Binary:
      return respond(request, origin, 200, "application/octet-stream", std::move(a.bytes));
    case Answer::Type::Error:
      return respond(request, origin, 400, "text/plain; charset=utf-8", std::move(a.bytes));
    case Answer::Type::Json:
    case Answer::Type::Stream: {
      std::string text;
      if (a.type == Answer::Type::Json) {
        write_json(a.value, text);
      } else {
        a.stream([&text](std::string_view piece) {
          text.append(piece);
          return true;
        });
      }
      return respond(request, origin, 200, "application/json; charset=utf-8", std::move(text));
    }
  }
}

std::string header_of(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

bool read_body(WebKitURISchemeRequest* request, std::string& out) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return true;  // no body: an empty argument object
  char chunk[16 * 1024];
  bool ok = true;
  for (;;) {
    const gssize n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  g_object_unref(body);
  return ok;
}

// Hands the answer back to the main thread, where WebKit wants its requests finished.
void finish_on_main(WebKitURISchemeRequest* request, const std::string& origin, Answer a) {
  struct Done {
    WebKitURISchemeRequest* request;
    std::string origin;
    Answer answer;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Done*>(data);
        respond(d->request, d->origin, std::move(d->answer));
        return G_SOURCE_REMOVE;
      },
      new Done{request, origin, std::move(a)},
      [](gpointer data) {
        auto* d = static_cast<Done*>(data);
        g_object_unref(d->request);
        delete d;
      });
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const Route& route = *static_cast<Route*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Only the page's own scripts may call: an element of a user's file (no Origin, or "null") or
  // any other document in the view is refused before anything runs.
  if (header_of(request, "Origin") != route.origin)
    return respond(request, route.origin, 403, "text/plain; charset=utf-8", "forbidden");
  if (!method || std::string_view(method) != "POST" || uri.rfind(kPrefix, 0) != 0)
    return respond(request, route.origin, 405, "text/plain; charset=utf-8", "method not allowed");
  http::Request req;
  req.method = "POST";
  if (!read_body(request, req.body))
    return respond(request, route.origin, Answer::fail("参数不是合法的 JSON"));
  const std::string name = percent_decode(std::string_view(uri).substr(kPrefix.size()));
  Request call;
  if (auto err = to_bridge_request(name, req, call))
    return respond(request, route.origin, Answer::fail(*err));
  g_object_ref(request);
  route.server->call(std::move(call), [request, origin = route.origin](Answer a) {
    finish_on_main(request, origin, std::move(a));
  });
}

}  // namespace

void attach_binary_route(WebKitWebContext* context, WebKitUserContentManager* content,
                         AppServer& server) {
  auto* route = new Route{&server, server.origin()};  // lives as long as the process
  webkit_web_context_register_uri_scheme(context, kBinaryScheme, on_request, route, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context), kBinaryScheme);
  // WebKit's patterns have no port: any port of the loopback address matches, and the scheme
  // itself answers only the server's origin.
  const char* pattern = "http://127.0.0.1/*";
  const char* allow[] = {pattern, nullptr};
  const std::string source =
      std::string("Object.defineProperty(globalThis, 'kvSchemeRoute', {value: '") +
      std::string(kPrefix) + "'});";
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace kv::shell
