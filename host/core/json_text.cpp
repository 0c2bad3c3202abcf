/*
 * Writes text as a quoted JSON string into a growable TextBuffer and checks text for well-formed
 * UTF-8, each with vector paths picked at run time from the processor's features and a
 * byte-by-byte fallback. Escaping copies blocks without special bytes straight through. Blocks
 * holding only quotes and backslashes are widened with the Spread shuffle tables. Blocks with a
 * control byte go to the bytewise escaper. The UTF-8 check carries the previous block and a
 * pending-fault vector from block to block, so a sequence split across blocks is still judged.
 */
#include "json_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "textutil.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KV_SSSE3 1
#endif

namespace kv {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Escapes one byte below 0x80 that JSON does not allow as it is; returns the bytes written.
std::size_t escape_byte(unsigned char c, char* o) {
  o[0] = '\\';
  switch (c) {
    case '"':
    case '\\':
      o[1] = static_cast<char>(c);
      return 2;
    case '\n':
      o[1] = 'n';
      return 2;
    case '\r':
      o[1] = 'r';
      return 2;
    case '\t':
      o[1] = 't';
      return 2;
    case '\b':
      o[1] = 'b';
      return 2;
    case '\f':
      o[1] = 'f';
      return 2;
    default:
      std::memcpy(o + 1, "u00", 3);
      o[4] = kHex[c >> 4];
      o[5] = kHex[c & 15];
      return 6;
  }
}

bool needs_escape(unsigned char c) {
  // Bytes from 0x80 up pass unchanged, so UTF-8 sequences are copied whole.
  return c < 0x20 || c == '"' || c == '\\';
}

char* escape_bytes(const unsigned char* p, const unsigned char* end, char* o) {
  for (; p < end; ++p) {
    if (needs_escape(*p))
      o += escape_byte(*p, o);
    else
      *o++ = static_cast<char>(*p);
  }
  return o;
}

#ifdef KV_SSSE3

// For each set of quotes and backslashes among eight bytes (bit k: byte k), the shuffle that
// spreads the bytes apart to make room for a backslash before each (0x80 leaves a zero), and
// the backslashes to lay into those gaps.
struct Spread {
  std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
  std::array<std::array<std::uint8_t, 16>, 256> slash{};
  std::array<std::uint8_t, 256> length{};  // bytes out (a popcount, which x86-64 may lack)
};

// Example, mask 0b101 (bytes 0 and 2): shuffle is 80 0 1 80 2 3 4 5 6 7 followed by 80s, slash has
// "\" at outputs 0 and 3, and length is 10. Length is 8 plus the set bits, so at most 16.
constexpr Spread make_spread() {
  Spread s;
  for (unsigned m = 0; m < 256; ++m) {
    unsigned j = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if (m & (1u << k)) {
        s.shuffle[m][j] = 0x80;
        s.slash[m][j++] = '\\';
      }
      s.shuffle[m][j++] = static_cast<std::uint8_t>(k);
    }
    s.length[m] = static_cast<std::uint8_t>(j);
    // Unused lanes select 0x80 and become zeros; they are still stored, and the next store
    // overwrites them.
    for (; j < 16; ++j) s.shuffle[m][j] = 0x80;
  }
  return s;
}

constexpr Spread kSpread = make_spread();

__attribute__((target("ssse3"), always_inline)) inline char* spread_half(__m128i half,
                                                                         unsigned mask, char* o) {
  const auto* shuffle = reinterpret_cast<const __m128i*>(kSpread.shuffle[mask].data());
  const auto* slash = reinterpret_cast<const __m128i*>(kSpread.slash[mask].data());
  // Only the low eight bytes of `half` are used, but all sixteen lanes are stored, so `o` needs 16
  // bytes of room whatever the length.
  const __m128i spread = _mm_shuffle_epi8(half, _mm_loadu_si128(shuffle));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(spread, _mm_loadu_si128(slash)));
  return o + kSpread.length[mask];
}

// `o` has room for 16 bytes more than the escaped text.
__attribute__((target("ssse3"))) char* escape_ssse3(const unsigned char* p, std::size_t n,
                                                    char* o) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i below = _mm_set1_epi8(0x1f);
  const unsigned char* end = p + n;
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // max(v, 0x1f) equals 0x1f exactly when the unsigned byte is at most 0x1f, that is, a control
    // byte.
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, below), below);
    const __m128i qb = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    const auto special = static_cast<unsigned>(_mm_movemask_epi8(qb));
    // One control byte sends the whole block to the bytewise escaper, which handles its quotes as
    // well.
    if (_mm_movemask_epi8(control) != 0) {
      o = escape_bytes(p, p + 16, o);
    } else if (special == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      o += 16;
    } else {
      o = spread_half(v, special & 0xff, o);
      o = spread_half(_mm_srli_si128(v, 8), special >> 8, o);
    }
  }
  // Fewer than 16 bytes remain; they are escaped one at a time.
  return escape_bytes(p, end, o);
}

// Well-formedness sixteen bytes at a time: each byte is classified by its high nibble, the
// previous byte's high and low nibbles, and whether two or three bytes back a three- or
// four-byte sequence began. A bit left in all three lookups names one kind of fault.
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead or ASCII byte where a continuation belongs
constexpr std::uint8_t kTooLong = 1 << 1;       // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90.., F5..FF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
// This can share bit 6 with kTooLarge1000 because kPrevLow sets bit 6 for low nibble 0 (F0) and
// for 5..F (F5..FF), but not for 1..4. That keeps F1..F4 followed by 80..8F valid.
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

constexpr std::uint8_t kPrevHigh[16] = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
constexpr std::uint8_t kPrevLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};
constexpr std::uint8_t kHigh[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
};
// A block whose last bytes begin a sequence that the block does not finish.
constexpr std::uint8_t kIncomplete[16] = {255, 255, 255, 255, 255, 255,      255,      255,
                                          255, 255, 255, 255, 255, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

struct Utf8State {
  __m128i prev, error, incomplete;
};

__attribute__((target("ssse3"), always_inline)) inline __m128i table(const std::uint8_t (&t)[16]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
}

__attribute__((target("ssse3"), always_inline)) inline void check_block(__m128i in, Utf8State& st) {
  // An all-ASCII block ends any sequence, so one left open by the previous block becomes a fault.
  if (_mm_movemask_epi8(in) == 0) {
    st.error = _mm_or_si128(st.error, st.incomplete);
    st.incomplete = _mm_setzero_si128();
    st.prev = in;
    return;
  }
  const __m128i low_nibble = _mm_set1_epi8(0x0f);
  // Lane k receives the byte before it, with lane 0 taking the previous block's last byte. Before
  // the first block, that previous block is zeros, read as ASCII.
  const __m128i prev1 = _mm_alignr_epi8(in, st.prev, 15);
  // SSE has no 8-bit shift, so 16-bit lanes are shifted and the bits that crossed over from the
  // neighbouring byte are masked off.
  const __m128i prev1_high = _mm_and_si128(_mm_srli_epi16(prev1, 4), low_nibble);
  const __m128i in_high = _mm_and_si128(_mm_srli_epi16(in, 4), low_nibble);
  // A bit survives only if all three lookups set it. Example, € as E2 82 AC: at 82, E2's tables
  // give kTooShort and kCarry, but kHigh[8] lacks kTooShort, so no bit survives.
  const __m128i special = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(table(kPrevHigh), prev1_high),
                    _mm_shuffle_epi8(table(kPrevLow), _mm_and_si128(prev1, low_nibble))),
      _mm_shuffle_epi8(table(kHigh), in_high));
  const __m128i prev2 = _mm_alignr_epi8(in, st.prev, 14);
  const __m128i prev3 = _mm_alignr_epi8(in, st.prev, 13);
  // A saturating subtract of 0x60 leaves the top bit set only for bytes 0xE0 and up, and one of
  // 0x70 does so only for 0xF0 and up. must_continue thus marks the bytes that must be
  // continuations because of a lead two or three bytes back.
  const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i must_continue =
      _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  // kTwoConts is bit 7, the bit must_continue carries. At AC both are set and cancel out. A
  // continuation that is not due, or a missing one that is, leaves the bit set.
  st.error = _mm_or_si128(st.error, _mm_xor_si128(must_continue, special));
  // Nonzero when the last byte is any lead, the second-last is at least E0, or the third-last at
  // least F0. Such a sequence is unfinished; a following non-ASCII block judges it through prev1
  // to prev3 instead.
  st.incomplete = _mm_subs_epu8(in, table(kIncomplete));
  st.prev = in;
}

__attribute__((target("ssse3"))) bool utf8_valid_ssse3(const unsigned char* s, std::size_t n) {
  Utf8State st{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    check_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), st);
  }
  if (i < n) {
    // Zero padding is ASCII, so a sequence cut off by the end of the text fails at the first pad
    // byte.
    unsigned char tail[16] = {};
    std::memcpy(tail, s + i, n - i);
    check_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)), st);
  }
  // The pending fault matters when the text ends mid-sequence exactly at a block boundary.
  const __m128i error = _mm_or_si128(st.error, st.incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xffff;
}

// The same check, thirty-two bytes at a time. The byte shuffles work within each half, so the
// tables are repeated and the previous bytes are fetched across the halves first.
struct Utf8State256 {
  __m256i prev, error, incomplete;
};

__attribute__((target("avx2"), always_inline)) inline __m256i table256(
    const std::uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

template <int N>
__attribute__((target("avx2"), always_inline)) inline __m256i earlier(__m256i in, __m256i prev) {
  // The permute with 0x21 forms the previous block's upper half and this block's lower half.
  // alignr in each 128-bit lane can then take the N bytes before it from across the lane or block
  // boundary.
  return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(prev, in, 0x21), 16 - N);
}

__attribute__((target("avx2"), always_inline)) inline void check_block256(__m256i in,
                                                                          Utf8State256& st) {
  if (_mm256_movemask_epi8(in) == 0) {
    st.error = _mm256_or_si256(st.error, st.incomplete);
    st.incomplete = _mm256_setzero_si256();
    st.prev = in;
    return;
  }
  const __m256i low_nibble = _mm256_set1_epi8(0x0f);
  const __m256i prev1 = earlier<1>(in, st.prev);
  const __m256i prev1_high = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble);
  const __m256i in_high = _mm256_and_si256(_mm256_srli_epi16(in, 4), low_nibble);
  const __m256i special = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(table256(kPrevHigh), prev1_high),
          _mm256_shuffle_epi8(table256(kPrevLow), _mm256_and_si256(prev1, low_nibble))),
      _mm256_shuffle_epi8(table256(kHigh), in_high));
  const __m256i third =
      _mm256_subs_epu8(earlier<2>(in, st.prev), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth =
      _mm256_subs_epu8(earlier<3>(in, st.prev), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  st.error = _mm256_or_si256(st.error, _mm256_xor_si256(must_continue, special));
  // The 32-byte form of kIncomplete: only the block's last three bytes are tested.
  const __m256i last =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                       static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  st.incomplete = _mm256_subs_epu8(in, last);
  st.prev = in;
}

__attribute__((target("avx2"))) bool utf8_valid_avx2(const unsigned char* s, std::size_t n) {
  Utf8State256 st{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    check_block256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), st);
  }
  if (i < n) {
    unsigned char tail[32] = {};
    std::memcpy(tail, s + i, n - i);
    check_block256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail)), st);
  }
  const __m256i error = _mm256_or_si256(st.error, st.incomplete);
  return _mm256_testz_si256(error, error) != 0;
}

// These are read once, at static initialization; the vector paths run only when they are set.
const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

// Thirty-two bytes at a time: most blocks of draft text hold a quote, but the test for one is
// then half as dear.
__attribute__((target("avx2"))) char* escape_avx2(const unsigned char* p, std::size_t n, char* o) {
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
  const __m256i below = _mm256_set1_epi8(0x1f);
  const unsigned char* end = p + n;
  for (; end - p >= 32; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(v, below), below);
    const __m256i qb =
        _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash));
    const auto special = static_cast<std::uint32_t>(_mm256_movemask_epi8(qb));
    if (_mm256_movemask_epi8(control) != 0) {
      o = escape_bytes(p, p + 32, o);
    } else if (special == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
      o += 32;
    } else {
      // spread_half handles eight bytes, so the block goes as four quarters, each with its own
      // byte of the 32-bit mask.
      const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
      o = spread_half(lo, special & 0xff, o);
      o = spread_half(_mm_srli_si128(lo, 8), (special >> 8) & 0xff, o);
      o = spread_half(hi, (special >> 16) & 0xff, o);
      o = spread_half(_mm_srli_si128(hi, 8), special >> 24, o);
    }
  }
  // The remainder, under 32 bytes, goes through 16-byte blocks where possible, then byte by byte.
  return escape_ssse3(p, static_cast<std::size_t>(end - p), o);
}

#endif

}  // namespace

bool utf8_valid_fast(std::string_view s) {
  return utf8_valid_fast(s, Utf8Path::Best);
}

bool utf8_valid_fast(std::string_view text, Utf8Path path) {
  [[maybe_unused]] const auto* s = reinterpret_cast<const unsigned char*>(text.data());
#ifdef KV_SSSE3
  // Best prefers AVX2. An Avx2 request on a processor without it falls back to SSSE3, and any
  // request except Bytewise uses SSSE3 when present.
  if (kHaveAvx2 && (path == Utf8Path::Best || path == Utf8Path::Avx2))
    return utf8_valid_avx2(s, text.size());
  if (kHaveSsse3 && path != Utf8Path::Bytewise) return utf8_valid_ssse3(s, text.size());
#endif
  return utf8_valid_bytewise(text);
}

char* TextBuffer::room(std::size_t more) {
  // Growth at least doubles the capacity, so repeated appends cost amortized linear copying.
  // Growing moves the data, so pointers into the old block become invalid. The returned end
  // pointer does not change size_.
  if (capacity_ - size_ < more) {
    const std::size_t want = std::max(capacity_ * 2, size_ + more);
    std::unique_ptr<char[]> bigger(new char[want]);
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = want;
  }
  return data_.get() + size_;
}

void TextBuffer::append(std::string_view s) {
  if (s.empty()) return;
  std::memcpy(room(s.size()), s.data(), s.size());
  size_ += s.size();
}

void append_json_string(TextBuffer& out, std::string_view s) {
  // In pieces, so that the room for the worst case (six bytes out for one in) stays small.
  constexpr std::size_t kPiece = 64 * 1024;
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Escaping works byte by byte, so cutting a piece anywhere, even inside a UTF-8 sequence,
    // gives the same output.
    const std::size_t n = std::min<std::size_t>(kPiece, static_cast<std::size_t>(end - p));
    char* o = out.room(n * 6 + 16);
#ifdef KV_SSSE3
    if (kHaveAvx2)
      o = escape_avx2(p, n, o);
    else
      o = kHaveSsse3 ? escape_ssse3(p, n, o) : escape_bytes(p, p + n, o);
#else
    o = escape_bytes(p, p + n, o);
#endif
    out.commit(o);
    p += n;
  }
  out.push_back('"');
}

}  // namespace kv
