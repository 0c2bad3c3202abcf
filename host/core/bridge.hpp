// The command bridge: how a named call from the page becomes a handler call and one answer.
// The table itself lives in command_table.cpp; every subsystem contributes its rows there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv {

// Ordered so that result records keep the key order the page documents (dir, json, mtime_ms…).
using Json = nlohmann::ordered_json;

enum class ArgType { Text, Integer, Number, TextList, TextMap, OptText };
enum class Kind { Sync, Async };

struct ArgSpec {
  const char* key;
  ArgType type;
};

// Decoded arguments, keyed by the table's key names. Only keys the command declares are present.
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, std::int32_t, double,
                             std::vector<std::string>, std::map<std::string, std::string>>;

  const std::string& text(const std::string& key) const;
  std::optional<std::string> opt_text(const std::string& key) const;
  std::int32_t integer(const std::string& key) const;
  double number(const std::string& key) const;
  const std::vector<std::string>& text_list(const std::string& key) const;
  const std::map<std::string, std::string>& text_map(const std::string& key) const;

  void set(const std::string& key, Value v) { values_[key] = std::move(v); }

 private:
  const Value& at(const std::string& key) const;
  std::map<std::string, Value> values_;
};

// Where a streamed answer goes, piece by piece; false once nobody reads any more.
using AnswerSink = std::function<bool(std::string_view)>;
// Writes the whole JSON text of an answer into the sink. It runs after the command returned,
// possibly on another thread, so it owns everything it reads.
using JsonWriter = std::function<void(const AnswerSink&)>;

// Exactly one per call: a JSON value, raw bytes, one error text, or JSON text written as it is
// produced (an answer too large to hold twice).
struct Answer {
  enum class Type { Json, Binary, Error, Stream };
  Type type = Type::Json;
  Json value;         // Type::Json
  std::string bytes;  // Type::Binary (raw bytes) or Type::Error (the error text)
  JsonWriter stream;  // Type::Stream

  static Answer ok(Json v = nullptr) { return {Type::Json, std::move(v), {}, {}}; }
  static Answer binary(std::string b) { return {Type::Binary, nullptr, std::move(b), {}}; }
  static Answer fail(std::string text) { return {Type::Error, nullptr, std::move(text), {}}; }
  static Answer streamed(JsonWriter w) { return {Type::Stream, nullptr, {}, std::move(w)}; }
  bool failed() const { return type == Type::Error; }
  const std::string& error() const { return bytes; }
};

// An optional text as JSON: the string, or null.
inline Json text_or_null(std::optional<std::string> s) {
  return s ? Json(std::move(*s)) : Json(nullptr);
}

// One call as it arrives from the page: a JSON argument object, or (raw-body commands)
// a byte body with its request headers.
struct Request {
  std::string name;
  std::optional<Json> args;  // absent for a raw body
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;  // name (lower case) → value

  // The value of a header (name in lower case), or null when the request has none.
  const std::string* header(std::string_view header_name) const {
    for (const auto& [k, v] : headers)
      if (k == header_name) return &v;
    return nullptr;
  }
};

// What a running command may ask of its surroundings: events to the page and the end of the
// process. The window, the browser-mode server and the --call front end each provide one.
struct Context {
  std::function<void(const std::string& event, const Json& payload)> emit;
  std::function<void(int code)> exit;
};

using Handler = std::function<Answer(const Args&, const Request&, Context&)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Kind kind = Kind::Sync;
  bool raw_body = false;
  Handler handler;
};

// The name `--list-commands` prints for an argument type ("text", "optional-text", …); the page's
// description of the table (ui/host/commands.ts) uses the same names.
const char* arg_kind_name(ArgType t);

// The whole table, built once. Looked up by exact (case-sensitive) name.
const std::vector<Command>& command_table();
const Command* find_command(const std::string& name);

// Decodes the arguments of `req` for `cmd` in table order. Returns the bridge's argument error
// text on failure; no command code has run then.
std::optional<std::string> decode_args(const Command& cmd, const Request& req, Args& out);

// Looks the command up, decodes and runs it in the calling thread, whatever its kind. Callers
// that care about threads look the kind up first (find_command) and choose where to call this.
Answer dispatch(const Request& req, Context& ctx);

// Serialises a JSON answer compactly. Strings are escaped in bulk: answers such as list_drafts
// carry hundreds of megabytes of draft text and must cost little more than copying it.
void write_json(const Json& v, std::string& out);
std::string to_json_text(const Json& v);
// The same, handed to `sink` in pieces of about a megabyte, so that a large answer is never held
// twice in memory.
void write_json(const Json& v, const std::function<void(std::string_view)>& sink);

// A streamed answer written out and parsed into an ordinary JSON answer (for callers that want
// the value, such as tests); any other answer as it is.
Answer settled(Answer a);

}  // namespace kv
