// The upload digest worked out on its own thread must be the digest of exactly the bytes given,
// however they are cut, including pieces that straddle its buffers and a last partial buffer.
#include <gtest/gtest.h>

#include <string>

#include "crypto.hpp"
#include "md5_relay.hpp"

namespace {

std::string bytes_of(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::string md5_whole(const std::string& s) {
  kvc::Md5 m;
  m.update(s.data(), s.size());
  return m.hex_digest();
}

TEST(Md5Relay, GivesTheDigestOfTheWholeForEveryCut) {
  constexpr size_t MiB = 1u << 20;
  struct Case {
    size_t size, piece;
  };
  for (auto c : {Case{0, 1}, Case{1, 1}, Case{MiB - 1, 4096}, Case{MiB, MiB}, Case{MiB + 1, MiB},
                 Case{3 * MiB + 12345, 65536}, Case{5 * MiB / 2, 3 * MiB}, Case{4 * MiB, 999983}}) {
    const auto data = bytes_of(c.size);
    kvc::Md5Relay relay;
    for (size_t at = 0; at < data.size(); at += c.piece)
      relay.update(data.data() + at, std::min(c.piece, data.size() - at));
    EXPECT_EQ(relay.hex_digest(), md5_whole(data)) << c.size << " in pieces of " << c.piece;
  }
}

TEST(Md5Relay, AWriterDroppedHalfWayStopsItsThread) {
  kvc::Md5Relay relay;
  const auto data = bytes_of(3u << 20);
  relay.update(data.data(), data.size());
  // Leaving the scope without asking for the digest must neither hang nor crash.
}

}  // namespace
