// Local files for the page's media and image elements: GET and HEAD with byte ranges, streamed
// from disk in small pieces so that a long film costs no more memory than a picture.
#pragma once

#include <string>

#include "http_server.hpp"

namespace kv::http {

// Serves the file at the absolute `path` (already percent-decoded). `extra` headers go on every
// answer (the cross-origin permission).
void serve_file(const std::string& path, const Request& req, Response& res, const Headers& extra);

}  // namespace kv::http
