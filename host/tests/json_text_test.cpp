// The block-wise UTF-8 check and JSON quoting against the byte-by-byte references.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "json_text.hpp"
#include "textutil.hpp"

namespace {

using kv::utf8_valid_bytewise;
using kv::Utf8Path;

// Every block-wise way at once: each must give the byte-by-byte verdict.
bool utf8_valid_fast(const std::string& s) {
  const bool a = kv::utf8_valid_fast(s, Utf8Path::Avx2);
  const bool b = kv::utf8_valid_fast(s, Utf8Path::Ssse3);
  return a == b ? a : !utf8_valid_bytewise(s);  // a disagreement is wrong whatever the answer
}

// Text around a sequence under test: it lands at the end of a block, across two, or at the very
// end of the input, where an unfinished sequence must still be caught.
std::vector<std::string> placements(const std::string& seq) {
  const std::string cjk = "字幕校对";  // 12 bytes
  return {seq,
          std::string(13, 'a') + seq + "tail",
          std::string(14, 'a') + seq + std::string(20, 'b'),
          std::string(29, 'a') + seq + std::string(40, 'b'),
          std::string(30, 'a') + seq + "字",
          std::string(15, 'a') + seq + cjk,
          cjk + std::string(3, 'x') + seq,
          cjk + cjk + std::string(7, 'y') + seq + cjk + cjk};
}

void expect_same_verdict(const std::string& seq) {
  for (const auto& text : placements(seq)) {
    ASSERT_EQ(utf8_valid_fast(text), utf8_valid_bytewise(text)) << ::testing::PrintToString(text);
  }
}

TEST(Utf8Fast, AgreesOnEveryOneAndTwoByteSequence) {
  for (int a = 0; a < 256; ++a) {
    expect_same_verdict(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) expect_same_verdict({static_cast<char>(a), static_cast<char>(b)});
  }
}

TEST(Utf8Fast, AgreesOnEveryThreeByteSequenceWithALeadByte) {
  for (int a = 0xC0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      for (int c = 0x70; c < 0xD0; ++c) {
        const std::string seq{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        const std::string text = std::string(14, 'a') + seq + std::string(15, 'b');
        ASSERT_EQ(utf8_valid_fast(text), utf8_valid_bytewise(text)) << a << ' ' << b << ' ' << c;
        ASSERT_EQ(utf8_valid_fast(seq), utf8_valid_bytewise(seq)) << a << ' ' << b << ' ' << c;
      }
}

TEST(Utf8Fast, AgreesOnFourByteSequencesAtTheEdges) {
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                       0xC0, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int a = 0xF0; a < 256; ++a)
    for (int b : edges)
      for (int c : edges)
        for (int d : edges)
          expect_same_verdict({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                               static_cast<char>(d)});
}

TEST(Utf8Fast, AgreesOnMutatedDraftText) {
  std::mt19937 rng(20);
  const std::string base = R"({"name":"草稿","cues":[{"text":"今天我们来讲一下 😀 ok"}]})";
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) text += base;
    const int edits = static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) text[rng() % text.size()] = static_cast<char>(rng() % 256);
    if (rng() % 2) text.resize(rng() % (text.size() + 1));
    ASSERT_EQ(utf8_valid_fast(text), utf8_valid_bytewise(text)) << ::testing::PrintToString(text);
  }
}

// The quoting must give what the JSON library's own writer gives, for every byte JSON treats
// specially, wherever it falls in a block.
TEST(JsonQuoting, MatchesTheJsonLibrary) {
  std::mt19937 rng(8);
  const std::string alphabet[] = {"\"",   "\\", "\n", "\t", "\x01", "\x1f",
                                  "\x7f", "a",  "字", "😀",  "/"};
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    const int n = static_cast<int>(rng() % 70);
    for (int k = 0; k < n; ++k) s += alphabet[rng() % std::size(alphabet)];
    kv::TextBuffer out;
    out.append("x");
    kv::append_json_string(out, s);
    ASSERT_EQ(out.view(), "x" + kv::Json(s).dump()) << ::testing::PrintToString(s);
  }
  std::string big;
  for (int i = 0; i < 20000; ++i) big += R"({"id":"c1","text":"今天\\n"},)";
  kv::TextBuffer out;
  kv::append_json_string(out, big);
  EXPECT_EQ(out.view(), kv::Json(big).dump());
}

}  // namespace
