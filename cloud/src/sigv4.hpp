#pragma once
// AWS Signature Version 4 for S3: the header form for the service's own requests and the
// query-string form for the addresses handed to clients.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvc::sigv4 {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Credentials {
  std::string access_key;
  std::string secret_key;
  std::string region;
  std::string service = "s3";
};

inline constexpr const char* kUnsignedPayload = "UNSIGNED-PAYLOAD";

// RFC 3986 percent-encoding as S3 wants it: unreserved characters stay, the rest is %XX;
// '/' stays too unless encode_slash.
std::string uri_encode(std::string_view s, bool encode_slash);
// "20130524T000000Z"
std::string amz_date(int64_t unix_s);
std::string sha256_hex(std::string_view data);
// Parameters sorted by encoded name, then value, each "name=value" encoded.
std::string canonical_query(const Pairs& query);

// Headers as sent: names in any case; the result's names are lower-case and sorted.
struct Canonical {
  std::string request;
  std::string signed_headers;  // "host;x-amz-date"
};
Canonical canonical_request(std::string_view method, std::string_view encoded_path,
                            std::string_view query, const Pairs& headers,
                            std::string_view payload_hash);

// Hex signature of a canonical request made at date (amz_date form).
std::string signature(const Credentials& creds, std::string_view date,
                      std::string_view canonical_request);

// The Authorization header for a request whose headers include host, x-amz-date and
// x-amz-content-sha256.
std::string authorization(const Credentials& creds, std::string_view method,
                          std::string_view encoded_path, const Pairs& query, const Pairs& headers,
                          std::string_view payload_hash);

// The query string of a pre-signed address: every header in signed_headers (host included)
// must then be sent with exactly that value.
std::string presign_query(const Credentials& creds, std::string_view method,
                          std::string_view encoded_path, const Pairs& signed_headers, int64_t now_s,
                          int64_t expires_s);

}  // namespace kvc::sigv4
