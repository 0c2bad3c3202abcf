// The Signature Version 4 signer against the worked examples AWS publishes for S3 (access key
// AKIAIOSFODNN7EXAMPLE, 24 May 2013, us-east-1, bucket "examplebucket" by virtual host).
#include <gtest/gtest.h>

#include "sigv4.hpp"

namespace {

using kvc::sigv4::Pairs;

const kvc::sigv4::Credentials kCreds{"AKIAIOSFODNN7EXAMPLE",
                                     "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1"};
constexpr const char* kHost = "examplebucket.s3.amazonaws.com";
constexpr const char* kDate = "20130524T000000Z";
constexpr int64_t kDateS = 1369353600;
const std::string kEmpty = kvc::sigv4::sha256_hex("");

struct HeaderCase {
  const char* name;
  const char* method;
  const char* path;  // as sent; the signer encodes it
  Pairs query;
  Pairs extra_headers;
  std::string body;
  const char* signed_headers;
  const char* signature;
};

class Documented : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Documented, AuthorizationMatchesTheExample) {
  const auto& c = GetParam();
  const auto payload = kvc::sigv4::sha256_hex(c.body);
  Pairs headers = c.extra_headers;
  headers.emplace_back("Host", kHost);
  headers.emplace_back("x-amz-date", kDate);
  headers.emplace_back("x-amz-content-sha256", payload);
  const auto auth = kvc::sigv4::authorization(
      kCreds, c.method, kvc::sigv4::uri_encode(c.path, false), c.query, headers, payload);
  EXPECT_EQ(auth, std::string("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/"
                              "us-east-1/s3/aws4_request, SignedHeaders=") +
                      c.signed_headers + ", Signature=" + c.signature);
}

INSTANTIATE_TEST_SUITE_P(
    Aws, Documented,
    ::testing::Values(
        HeaderCase{"GetObjectRange",
                   "GET",
                   "/test.txt",
                   {},
                   {{"Range", "bytes=0-9"}},
                   "",
                   "host;range;x-amz-content-sha256;x-amz-date",
                   "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        // A '$' in the key is percent-encoded; extra headers are sorted in.
        HeaderCase{"PutObject",
                   "PUT",
                   "/test$file.text",
                   {},
                   {{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                    {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
                   "Welcome to Amazon S3.",
                   "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
                   "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        // A parameter without a value still carries its "=".
        HeaderCase{"GetBucketLifecycle",
                   "GET",
                   "/",
                   {{"lifecycle", ""}},
                   {},
                   "",
                   "host;x-amz-content-sha256;x-amz-date",
                   "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        // Parameters given out of order are sorted.
        HeaderCase{"ListObjects",
                   "GET",
                   "/",
                   {{"prefix", "J"}, {"max-keys", "2"}},
                   {},
                   "",
                   "host;x-amz-content-sha256;x-amz-date",
                   "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SigV4, PresignedGetMatchesTheDocumentedAddress) {
  const auto query =
      kvc::sigv4::presign_query(kCreds, "GET", "/test.txt", {{"host", kHost}}, kDateS, 86400);
  EXPECT_EQ(query,
            "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%"
            "2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-"
            "Amz-SignedHeaders=host&X-Amz-Signature="
            "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SigV4, SignedUploadHeadersAreNamedAndChangeTheSignature) {
  auto with_md5 = [](const std::string& md5) {
    return kvc::sigv4::presign_query(kCreds, "PUT", "/w/a.mp3",
                                     {{"Content-MD5", md5}, {"host", kHost}}, kDateS, 3600);
  };
  const auto a = with_md5("1B2M2Y8AsgTpgAmY7PhCfg=="), b = with_md5("AAAAAAAAAAAAAAAAAAAAAA==");
  EXPECT_NE(a.find("X-Amz-SignedHeaders=content-md5%3Bhost&"), std::string::npos) << a;
  EXPECT_NE(a.substr(a.find("X-Amz-Signature=")), b.substr(b.find("X-Amz-Signature=")));
}

TEST(SigV4, EncodingAndDates) {
  EXPECT_EQ(kvc::sigv4::uri_encode("a b/c+d~e_f.g-h", false), "a%20b/c%2Bd~e_f.g-h");
  EXPECT_EQ(kvc::sigv4::uri_encode("a/b=c", true), "a%2Fb%3Dc");
  EXPECT_EQ(kvc::sigv4::uri_encode("é", true), "%C3%A9");
  EXPECT_EQ(kvc::sigv4::amz_date(kDateS), kDate);
  EXPECT_EQ(kvc::sigv4::amz_date(1709251199), "20240229T235959Z");  // a leap day
}

}  // namespace
