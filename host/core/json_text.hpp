// JSON string literals and UTF-8 checks at memory speed. The library listing hands the page
// hundreds of megabytes of draft text in one answer; checking and quoting it byte by byte cost
// more than reading it from disk.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace kv {

// Bytes appended without the zero-filling that std::string::resize does: room for a few
// megabytes is made over and over while an answer streams.
class TextBuffer {
 public:
  // Room for `more` bytes after the end; returns where they go (valid until the next call).
  char* room(std::size_t more);
  // The bytes up to `end` (inside the last room) now belong to the text.
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void append(std::string_view s);
  void push_back(char c) { *room(1) = c, ++size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// The same verdict as a byte-by-byte check of the Unicode table of well-formed sequences,
// sixteen bytes at a time where the processor allows.
bool utf8_valid_fast(std::string_view s);
// The same through one way only, so that each can be held against the byte-by-byte check on any
// machine (a way the processor lacks falls back to the next slower one).
enum class Utf8Path { Best, Avx2, Ssse3, Bytewise };
bool utf8_valid_fast(std::string_view s, Utf8Path path);

// Appends `s` as a JSON string literal, quotes included. `s` must be valid UTF-8: bytes at and
// above 0x80 are copied as they are.
void append_json_string(TextBuffer& out, std::string_view s);

}  // namespace kv
