/*
 * Implements AWS Signature Version 4 signing. uri_encode and canonical_query normalise names and
 * values, and canonical_request lays out the request text. signature derives a key scoped to one
 * day, region and service through chained HMACs, then signs the hash of that text. authorization
 * produces the header form, reading the date from the request's x-amz-date header. presign_query
 * produces the query form, whose X-Amz-* parameters are themselves signed and whose payload is
 * UNSIGNED-PAYLOAD.
 */
#include "sigv4.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "crypto.hpp"

namespace kvc::sigv4 {

// Each byte is checked on its own, so multi-byte UTF-8 becomes one %XX per byte. A space becomes
// "%20", and '/' becomes "%2F" only when encode_slash is set.
std::string uri_encode(std::string_view s, bool encode_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
        (c == '/' && !encode_slash)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// gmtime_r gives UTC fields: year, month and day, then 'T', hour, minute, second and 'Z'. That is
// 16 characters, well inside buf.
std::string amz_date(int64_t unix_s) {
  std::time_t t = static_cast<std::time_t>(unix_s);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

std::string sha256_hex(std::string_view data) {
  return hex(sha256(data));
}

// Sorting happens after encoding, and pairs compare by name first and then value.
// {("b","1"),("a","x y")} gives "a=x%20y&b=1", and an empty list gives "".
std::string canonical_query(const Pairs& query) {
  std::vector<std::pair<std::string, std::string>> enc;
  for (auto& [k, v] : query) enc.emplace_back(uri_encode(k, true), uri_encode(v, true));
  std::sort(enc.begin(), enc.end());
  std::string out;
  for (auto& [k, v] : enc) {
    if (!out.empty()) out += '&';
    out += k + "=" + v;
  }
  return out;
}

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Leading and trailing blanks dropped, inner runs of blanks folded into one space.
std::string header_value(std::string_view v) {
  std::string out;
  bool blank = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // blank is set only once out has content, so leading blanks are skipped. A trailing run adds
      // nothing because the space is written only before the next character: "  a \t b  " gives "a
      // b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The first 8 characters of the amz date are the day, giving
// "<day>/<region>/<service>/aws4_request".
std::string scope(const Credentials& creds, std::string_view date) {
  return std::string(date.substr(0, 8)) + "/" + creds.region + "/" + creds.service +
         "/aws4_request";
}
}  // namespace

// Lines follow in this order: method, path, query, one "name:value" per header in sorted order, a
// blank line, the ';'-joined names, then the payload hash. A repeated header name appears once per
// occurrence.
Canonical canonical_request(std::string_view method, std::string_view encoded_path,
                            std::string_view query, const Pairs& headers,
                            std::string_view payload_hash) {
  std::vector<std::pair<std::string, std::string>> hs;
  for (auto& [k, v] : headers) hs.emplace_back(lower(k), header_value(v));
  std::sort(hs.begin(), hs.end());
  Canonical c;
  c.request =
      std::string(method) + "\n" + std::string(encoded_path) + "\n" + std::string(query) + "\n";
  for (auto& [k, v] : hs) {
    c.request += k + ":" + v + "\n";
    if (!c.signed_headers.empty()) c.signed_headers += ';';
    c.signed_headers += k;
  }
  c.request += "\n" + c.signed_headers + "\n" + std::string(payload_hash);
  return c;
}

std::string signature(const Credentials& creds, std::string_view date,
                      std::string_view canonical_request) {
  const std::string to_sign = "AWS4-HMAC-SHA256\n" + std::string(date) + "\n" + scope(creds, date) +
                              "\n" + sha256_hex(canonical_request);
  // Each HMAC narrows the key, to the day, then the region, then the service. A leaked derived key
  // therefore signs nothing outside that scope.
  std::string key = hmac_sha256("AWS4" + creds.secret_key, date.substr(0, 8));
  key = hmac_sha256(key, creds.region);
  key = hmac_sha256(key, creds.service);
  key = hmac_sha256(key, "aws4_request");
  return hex(hmac_sha256(key, to_sign));
}

std::string authorization(const Credentials& creds, std::string_view method,
                          std::string_view encoded_path, const Pairs& query, const Pairs& headers,
                          std::string_view payload_hash) {
  std::string date;
  // The header name is matched in any case; if it appears more than once, the last value wins.
  for (auto& [k, v] : headers)
    if (lower(k) == "x-amz-date") date = v;
  // The query is encoded and sorted here, so callers pass raw pairs.
  auto c = canonical_request(method, encoded_path, canonical_query(query), headers, payload_hash);
  return "AWS4-HMAC-SHA256 Credential=" + creds.access_key + "/" + scope(creds, date) +
         ", SignedHeaders=" + c.signed_headers + ", Signature=" + signature(creds, date, c.request);
}

std::string presign_query(const Credentials& creds, std::string_view method,
                          std::string_view encoded_path, const Pairs& signed_headers, int64_t now_s,
                          int64_t expires_s) {
  // now_s supplies both X-Amz-Date and the scope's day, so the two always agree.
  const std::string date = amz_date(now_s);
  std::string names;
  {
    std::vector<std::string> ns;
    for (auto& h : signed_headers) ns.push_back(lower(h.first));
    std::sort(ns.begin(), ns.end());
    for (auto& n : ns) names += (names.empty() ? "" : ";") + n;
  }
  // These parameters go into the canonical query and are covered by the signature. X-Amz-Signature
  // is appended afterwards because it cannot sign itself.
  Pairs query{{"X-Amz-Algorithm", "AWS4-HMAC-SHA256"},
              {"X-Amz-Credential", creds.access_key + "/" + scope(creds, date)},
              {"X-Amz-Date", date},
              {"X-Amz-Expires", std::to_string(expires_s)},
              {"X-Amz-SignedHeaders", names}};
  const auto qs = canonical_query(query);
  // The body is unknown when the address is made, so the payload is not hashed.
  auto c = canonical_request(method, encoded_path, qs, signed_headers, kUnsignedPayload);
  return qs + "&X-Amz-Signature=" + signature(creds, date, c.request);
}

}  // namespace kvc::sigv4
