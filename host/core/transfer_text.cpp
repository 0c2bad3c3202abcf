// http_get_text: a whole response body as text, for documents fetched outside the cloud API.
#include "transfer.hpp"
#include "transfer_body.hpp"
#include "transfer_client.hpp"

namespace kv::cmd {

Answer http_get_text(const std::string& url) {
  transfer::Client client;
  if (!client.setup_error().empty()) return Answer::fail(client.setup_error());
  std::string body;
  // There is no response callback, and every piece of the body is kept whole, with no size limit.
  const CURLcode rc = client.perform(url, {nullptr, [&body](std::string_view piece) {
                                             body.append(piece);
                                             return true;
                                           }});
  if (rc != CURLE_OK) {
    // Once a status line has arrived, libcurl's description stands alone; only a failure before
    // any response is labelled a network error.
    if (client.has_response()) return Answer::fail(client.description(rc));
    return Answer::fail("网络错误：" + client.description(rc));
  }
  std::string text = transfer::decode_body(body, client.content_type());
  const long status = client.status();
  // Any status other than 200 fails, with the decoded body passed to status_failure as its text.
  if (status != 200) return Answer::fail(transfer::status_failure(status, text));
  return Answer::ok(std::move(text));
}

}  // namespace kv::cmd
