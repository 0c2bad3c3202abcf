/*
 * Shell front ends for the command table. print_usage prints help, and list_commands prints one
 * line per command. run_call builds a Request from argv and passes it to dispatch with a Context
 * whose emit prints events to stderr and whose exit ends the process at once, then prints the
 * answer to stdout. Usage errors return status 2, and failures print their text to stderr and
 * return 1.
 */
#include "cli.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bridge.hpp"
#include "fsops.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

void write_out(FILE* f, const std::string& s) {
  if (!s.empty()) std::fwrite(s.data(), 1, s.size(), f);
}

int fail(const std::string& text) {
  write_out(stderr, text + "\n");
  return 1;
}

}  // namespace

void print_usage() {
  std::fputs(
      "澄岚剪辑 (kestavo-cut)\n"
      "\n"
      "用法:\n"
      "  kestavo-cut                         打开主窗口\n"
      "  kestavo-cut --call NAME [JSON]      执行一条命令并打印结果\n"
      "      [--header NAME=VALUE]... [--body-file FILE]   (write_file 的请求头和请求体)\n"
      "  kestavo-cut --list-commands         列出全部命令、参数名和参数类型\n"
      "  kestavo-cut --serve [PORT]          不开窗口，只在 127.0.0.1 上提供页面（浏览器模式）\n"
      "  kestavo-cut --help                  显示本说明\n",
      stdout);
}

int list_commands() {
  std::string out;
  for (const Command& c : command_table()) {
    std::string line = c.name;
    // Pads the name to at least 20 columns, with at least one space after it: "probe" becomes 20
    // characters, while a 25-character name gets 26.
    line.resize(std::max<std::size_t>(line.size() + 1, 20), ' ');
    line += c.kind == Kind::Async ? "async" : "sync";
    if (c.raw_body) line += " raw-body";
    for (const ArgSpec& a : c.args) line += std::string(" ") + a.key + ":" + arg_kind_name(a.type);
    out += line + "\n";
  }
  write_out(stdout, out);
  return 0;
}

int run_call(int argc, char** argv) {
  if (argc < 3) {
    print_usage();
    return 2;
  }
  Request req;
  req.name = argv[2];
  std::optional<std::string> json_text;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // An option with no value after it falls through and is taken as JSON text or rejected as
    // extra.
    if (a == "--header" && i + 1 < argc) {
      const std::string h = argv[++i];
      const auto eq = h.find('=');
      if (eq == std::string::npos) return fail("--header 需要 NAME=VALUE: " + h);
      // Names are lowercased because Request::header matches lower-case names exactly.
      req.headers.emplace_back(ascii_lower(h.substr(0, eq)), h.substr(eq + 1));
    } else if (a == "--body-file" && i + 1 < argc) {
      std::string body;
      if (auto ec = read_all(argv[++i], body))
        return fail(std::string(argv[i]) + ": " + error_text(ec));
      req.body = std::move(body);
    } else if (!json_text) {
      json_text = a;
    } else {
      return fail("多余的参数: " + a);
    }
  }
  if (json_text) {
    req.args = Json::parse(*json_text, nullptr, false);
    if (req.args->is_discarded()) return fail("参数不是合法的 JSON: " + *json_text);
  } else if (!req.body) {
    req.args = Json::object();
  }

  Context ctx;
  ctx.emit = [](const std::string& event, const Json& payload) {
    write_out(stderr, "event " + event + " " + to_json_text(payload) + "\n");
  };
  // _exit runs no destructors and no atexit handlers and does not flush stdio, so both streams are
  // flushed by hand first.
  ctx.exit = [](int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  };

  Answer a = dispatch(req, ctx);
  switch (a.type) {
    case Answer::Type::Error:
      return fail(a.error());
    case Answer::Type::Binary:
      write_out(stdout, a.bytes);
      return 0;
    case Answer::Type::Stream:
      a.stream([](std::string_view piece) {
        // A short write answers false, telling the writer that nobody reads any more.
        return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
      });
      std::fputc('\n', stdout);
      return 0;
    case Answer::Type::Json: {
      // Written in pieces so that a large answer is not held twice in memory.
      write_json(a.value, [](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
      });
      std::fputc('\n', stdout);
      return 0;
    }
  }
  return 0;
}

}  // namespace kv
