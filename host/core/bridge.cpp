/*
 * Turns one call from the page into one handler call and one Answer. dispatch finds the command by
 * name, and decode_args checks each declared argument against its ArgType through convert and
 * fills Args. The handler then runs, and any std::exception it throws becomes an error answer.
 * Args hands values back through std::get, so asking for a key with the wrong accessor throws.
 * write_json serialises through JsonOut, which either appends everything to one string or hands
 * the buffer to a sink each time it passes kFlushBytes. settled collects a streamed answer back
 * into a parsed value.
 */
#include "bridge.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "json_text.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

// The type name shown to the user in wrong_type's error text; an enum value not listed gives "?".
const char* type_label(ArgType t) {
  switch (t) {
    case ArgType::Text:
      return "文本";
    case ArgType::Integer:
      return "整数";
    case ArgType::Number:
      return "数字";
    case ArgType::TextList:
      return "文本列表";
    case ArgType::TextMap:
      return "文本映射";
    case ArgType::OptText:
      return "文本或 null";
  }
  return "?";
}

std::string missing_arg(const std::string& cmd, const char* key) {
  return "命令 " + cmd + " 缺少参数 " + key;
}

std::string wrong_type(const std::string& cmd, const ArgSpec& spec) {
  return "命令 " + cmd + " 的参数 " + spec.key + " 应为" + type_label(spec.type);
}

// Converts one JSON value to the declared type; nullopt when the JSON type does not fit.
std::optional<Args::Value> convert(const Json& v, ArgType type) {
  switch (type) {
    case ArgType::Text:
      if (v.is_string()) return Args::Value{v.get<std::string>()};
      return std::nullopt;
    case ArgType::OptText:
      if (v.is_null()) return Args::Value{std::monostate{}};
      if (v.is_string()) return Args::Value{v.get<std::string>()};
      return std::nullopt;
    case ArgType::Number:
      if (v.is_number()) return Args::Value{v.get<double>()};
      return std::nullopt;
    case ArgType::Integer: {
      if (!v.is_number()) return std::nullopt;
      constexpr double lo = std::numeric_limits<std::int32_t>::min();
      constexpr double hi = std::numeric_limits<std::int32_t>::max();
      // Checked through int64 against double bounds, which hold every int32 exactly; for example
      // -2147483649 is below lo and is rejected.
      if (v.is_number_integer() && !v.is_number_unsigned()) {
        const auto i = v.get<std::int64_t>();
        if (i < lo || i > hi) return std::nullopt;
        return Args::Value{static_cast<std::int32_t>(i)};
      }
      if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // Only the upper bound can fail here; for example 2147483648 is one past hi and is
        // rejected.
        if (u > static_cast<std::uint64_t>(hi)) return std::nullopt;
        return Args::Value{static_cast<std::int32_t>(u)};
      }
      // A floating value passes only when it is whole and in range: 3.0 gives 3, while 2.5, 1e10
      // and NaN are rejected, because NaN never equals its own trunc.
      const double d = v.get<double>();
      if (std::trunc(d) != d || d < lo || d > hi) return std::nullopt;
      return Args::Value{static_cast<std::int32_t>(d)};
    }
    case ArgType::TextList: {
      // One non-string element rejects the whole list; an empty array gives an empty list.
      if (!v.is_array()) return std::nullopt;
      std::vector<std::string> list;
      list.reserve(v.size());
      for (const auto& e : v) {
        if (!e.is_string()) return std::nullopt;
        list.push_back(e.get<std::string>());
      }
      return Args::Value{std::move(list)};
    }
    case ArgType::TextMap: {
      // Every member value must be a string; an empty object gives an empty map.
      if (!v.is_object()) return std::nullopt;
      std::map<std::string, std::string> map;
      for (const auto& [k, e] : v.items()) {
        if (!e.is_string()) return std::nullopt;
        map[k] = e.get<std::string>();
      }
      return Args::Value{std::move(map)};
    }
  }
  // Reached only for an enum value outside the listed cases.
  return std::nullopt;
}

// Appends to `out`; when a sink is given, hands `out` over whenever it passes kFlushBytes.
class JsonOut {
 public:
  // 1 << 20 is 1 MiB, the point at which a buffered piece is handed to the sink.
  static constexpr std::size_t kFlushBytes = 1 << 20;
  JsonOut(std::string& out, const std::function<void(std::string_view)>* sink)
      : out_(out), sink_(sink) {}
  // Hands the unflushed tail to the sink. Without a sink, flush does nothing, so the string keeps
  // the whole text.
  ~JsonOut() { flush(); }
  void put(char c) { out_.push_back(c); }
  // Only string puts check the threshold, so a piece can exceed kFlushBytes by the length of the
  // last string appended.
  void put(std::string_view s) {
    out_.append(s);
    if (sink_ && out_.size() >= kFlushBytes) flush();
  }
  void flush() {
    if (sink_ && !out_.empty()) {
      (*sink_)(out_);
      out_.clear();
    }
  }

 private:
  std::string& out_;
  const std::function<void(std::string_view)>* sink_;
};

void write_string(const std::string& s, JsonOut& out) {
  // Bytes that are not UTF-8 (a file name, a tool's output) would make the whole answer
  // unreadable as JSON.
  if (!utf8_valid(s)) return write_string(utf8_lossy(s), out);
  // The escaped text is built whole, then appended with one put, so the flush check sees the
  // entire quoted string.
  TextBuffer quoted;
  append_json_string(quoted, s);
  out.put(quoted.view());
}

// Strings and object keys go through write_string, and arrays and objects recurse in stored order.
// Every other value (numbers, booleans, null) is written by dump.
void write_value(const Json& v, JsonOut& out) {
  switch (v.type()) {
    case Json::value_t::string:
      write_string(v.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::array: {
      out.put('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.put(',');
        first = false;
        write_value(e, out);
      }
      out.put(']');
      return;
    }
    case Json::value_t::object: {
      out.put('{');
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out.put(',');
        first = false;
        write_string(k, out);
        out.put(':');
        write_value(e, out);
      }
      out.put('}');
      return;
    }
    default:
      out.put(v.dump());
  }
}

}  // namespace

const Args::Value& Args::at(const std::string& key) const {
  // A missing key yields this default Value, which holds monostate. The typed getters then throw
  // std::bad_variant_access, which dispatch turns into an error answer, and opt_text gives
  // nullopt.
  static const Value none;
  auto it = values_.find(key);
  return it == values_.end() ? none : it->second;
}

const std::string& Args::text(const std::string& key) const {
  return std::get<std::string>(at(key));
}

// Both monostate and a missing key come back as nullopt.
std::optional<std::string> Args::opt_text(const std::string& key) const {
  const auto& v = at(key);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

std::int32_t Args::integer(const std::string& key) const {
  return std::get<std::int32_t>(at(key));
}
double Args::number(const std::string& key) const {
  return std::get<double>(at(key));
}

const std::vector<std::string>& Args::text_list(const std::string& key) const {
  return std::get<std::vector<std::string>>(at(key));
}

const std::map<std::string, std::string>& Args::text_map(const std::string& key) const {
  return std::get<std::map<std::string, std::string>>(at(key));
}

const char* arg_kind_name(ArgType t) {
  switch (t) {
    case ArgType::Text:
      return "text";
    case ArgType::Integer:
      return "integer";
    case ArgType::Number:
      return "number";
    case ArgType::TextList:
      return "text-list";
    case ArgType::TextMap:
      return "text-map";
    case ArgType::OptText:
      return "optional-text";
  }
  return "?";
}

// A linear scan in table order; if two rows shared a name, the first would win.
const Command* find_command(const std::string& name) {
  for (const auto& c : command_table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::optional<std::string> decode_args(const Command& cmd, const Request& req, Args& out) {
  if (cmd.raw_body) return std::nullopt;  // the command judges its own body and headers
  static const Json empty = Json::object();
  // Absent or non-object args count as an empty object. A command without arguments then accepts
  // anything, and any other fails on its first required key.
  const Json& obj = req.args && req.args->is_object() ? *req.args : empty;
  for (const auto& spec : cmd.args) {
    auto it = obj.find(spec.key);
    if (it == obj.end()) {
      // Only OptText may be left out; it is stored as monostate so opt_text answers nullopt.
      if (spec.type == ArgType::OptText) {
        out.set(spec.key, std::monostate{});
        continue;
      }
      return missing_arg(cmd.name, spec.key);
    }
    // Keys the command does not declare are never looked at. Decoding stops at the first bad
    // value, leaving earlier values in out.
    auto value = convert(*it, spec.type);
    if (!value) return wrong_type(cmd.name, spec);
    out.set(spec.key, std::move(*value));
  }
  return std::nullopt;
}

Answer dispatch(const Request& req, Context& ctx) {
  const Command* cmd = find_command(req.name);
  // An unknown name fails before any argument is examined.
  if (!cmd) return Answer::fail("没有这个命令: " + req.name);
  Args args;
  if (auto err = decode_args(*cmd, req, args)) return Answer::fail(*err);
  try {
    // Runs in the calling thread whatever the command's Kind.
    return cmd->handler(args, req, ctx);
  } catch (const std::exception& e) {
    // A handler bug must still answer the page with one text rather than end the process.
    return Answer::fail(std::string("内部错误: ") + e.what());
  }
}

void write_json(const Json& v, std::string& out) {
  // With no sink, the text is appended after whatever out already holds.
  JsonOut o(out, nullptr);
  write_value(v, o);
}

void write_json(const Json& v, const std::function<void(std::string_view)>& sink) {
  std::string buffer;
  // Reserved past the flush threshold plus headroom, so the string that crosses the threshold
  // rarely forces a reallocation before the flush.
  buffer.reserve(JsonOut::kFlushBytes + 4096);
  JsonOut o(buffer, &sink);
  write_value(v, o);
}

Answer settled(Answer a) {
  // Json, Binary and Error answers are returned unchanged.
  if (a.type != Answer::Type::Stream) return a;
  std::string text;
  // The sink always answers true, so the writer is never told to stop early.
  a.stream([&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  // Parses without exceptions; text that is not valid JSON comes back discarded and becomes an
  // error answer.
  Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded()) return Answer::fail("内部错误: 回答不是合法的 JSON");
  return Answer::ok(std::move(v));
}

std::string to_json_text(const Json& v) {
  std::string out;
  write_json(v, out);
  return out;
}

}  // namespace kv
