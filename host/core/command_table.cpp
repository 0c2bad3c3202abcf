// The command table: every command the page can call, its arguments in order, where it runs and
// which function does the work. Find a command's code by its name here, in one step.
#include <type_traits>

#include "app.hpp"
#include "bridge.hpp"
#include "cover_png.hpp"
#include "draft_summaries.hpp"
#include "drafts.hpp"
#include "file_writes.hpp"
#include "files.hpp"
#include "transfer.hpp"
// media
#include "decode_pcm.hpp"
#include "encoders.hpp"
#include "ffmpeg_run.hpp"
#include "file_md5.hpp"
#include "probe.hpp"
#include "temp_fifos.hpp"
#include "video_frame.hpp"
#include "waveform.hpp"

namespace kv {

namespace {

// One argument: its key, written once, gives both the table's spec and the value handed to the
// command's function.
template <ArgType T>
struct Arg {
  const char* key;
  static constexpr ArgType type = T;
  decltype(auto) get(const Args& a) const {
    if constexpr (T == ArgType::Text) return a.text(key);
    if constexpr (T == ArgType::OptText) return a.opt_text(key);
    if constexpr (T == ArgType::Integer) return a.integer(key);
    if constexpr (T == ArgType::Number) return a.number(key);
    if constexpr (T == ArgType::TextList) return a.text_list(key);
    if constexpr (T == ArgType::TextMap) return a.text_map(key);
  }
};

Arg<ArgType::Text> text(const char* key) {
  return {key};
}
Arg<ArgType::OptText> opt_text(const char* key) {
  return {key};
}
Arg<ArgType::Integer> integer(const char* key) {
  return {key};
}
Arg<ArgType::Number> number(const char* key) {
  return {key};
}
Arg<ArgType::TextList> text_list(const char* key) {
  return {key};
}
Arg<ArgType::TextMap> text_map(const char* key) {
  return {key};
}

// A row whose function takes the arguments in table order, and the call's context last when it
// sends events or ends the process.
template <class F, ArgType... T>
Command row(const char* name, Kind kind, F f, Arg<T>... args) {
  Handler handler = [f, args...](const Args& a, const Request&, Context& ctx) -> Answer {
    if constexpr (std::is_invocable_v<F, decltype(args.get(a))..., Context&>)
      return f(args.get(a)..., ctx);
    else
      return f(args.get(a)...);
  };
  return {name, {ArgSpec{args.key, T}...}, kind, false, std::move(handler)};
}

template <class F, ArgType... T>
Command sync(const char* name, F f, Arg<T>... args) {
  return row(name, Kind::Sync, f, args...);
}

template <class F, ArgType... T>
Command async(const char* name, F f, Arg<T>... args) {
  return row(name, Kind::Async, f, args...);
}

// The commands whose body is raw bytes and whose targets come in headers. They run on the
// workers: a burst of file writes must not queue up the page's other commands.
Command raw_body(const char* name, Answer (*f)(const Request&)) {
  return {
      name, {}, Kind::Async, true, [f](const Args&, const Request& r, Context&) { return f(r); }};
}

std::vector<Command> build_table() {
  return {
      // drafts
      sync("drafts_root", cmd::drafts_root),
      sync("list_drafts", cmd::list_drafts),
      sync("list_draft_summaries", cmd::list_draft_summaries),
      sync("save_draft_summaries", cmd::save_draft_summaries, text_map("summaries")),
      sync("write_text_atomic", cmd::write_text_atomic, text("path"), text("content")),
      sync("remove_draft", cmd::remove_draft, text("dir")),
      sync("copy_draft", cmd::copy_draft, text("src"), text("dst")),
      sync("copy_in_drafts", cmd::copy_in_drafts, text("src"), text("dst")),
      sync("remove_in_drafts", cmd::remove_in_drafts, text("path")),

      // files and folders
      sync("write_text", cmd::write_text, text("path"), text("content")),
      sync("read_text", cmd::read_text, text("path")),
      raw_body("write_file", cmd::write_file),
      raw_body("write_files", cmd::write_files),
      sync("read_file", cmd::read_file, text("path")),
      sync("file_info", cmd::file_info, text("path")),
      sync("file_infos", cmd::file_infos, text_list("paths")),
      sync("make_dir", cmd::make_dir, text("path")),
      sync("remove_empty_dir", cmd::remove_empty_dir, text("path")),
      sync("remove_file", cmd::remove_file, text("path")),
      sync("make_temp_dir", cmd::make_temp_dir),
      sync("remove_temp_dir", cmd::remove_temp_dir, text("path")),
      sync("make_temp_fifos", cmd::make_temp_fifos, text_list("paths")),
      // Waits for FFmpeg to open the FIFO: on a worker, never on the page's command thread.
      async("write_temp_fifo", cmd::write_temp_fifo, text("path"), text("content")),
      sync("reveal_file", cmd::reveal_file, text("path")),

      // application and desktop
      sync("app_data_dir", cmd::app_data_dir),
      sync("auth_load", cmd::auth_load),
      sync("auth_save", cmd::auth_save, opt_text("content")),
      sync("api_base", cmd::api_base),
      sync("selftest_config", cmd::selftest_config),
      sync("open_icp_query", cmd::open_icp_query),
      sync("exit_app", cmd::exit_app, integer("code")),
      sync("videos_dir", cmd::videos_dir),
      sync("open_url", cmd::open_url, text("url")),

      // transfers
      async("http_get_text", cmd::http_get_text, text("url")),
      async("http_get_file", cmd::http_get_file, text("id"), text("url"), text("out")),
      async("http_put_file", cmd::http_put_file, text("id"), text("url"), text_map("headers"),
            text("path")),
      sync("cancel_transfer", cmd::cancel_transfer, text("id")),

      // media
      sync("probe", cmd::probe, text("path")),
      // The first call waits for the detection begun at start; the page's other commands must not.
      async("encoders", cmd::encoders),
      async("run_ffmpeg", cmd::run_ffmpeg, text_list("args")),
      sync("cancel_ffmpeg", cmd::cancel_ffmpeg),
      async("waveform", cmd::waveform, text("path"), text("out")),
      async("decode_pcm", cmd::decode_pcm, text("path"), number("start"), number("duration")),
      async("file_md5", cmd::file_md5, text("path")),
      async("video_frame", cmd::video_frame, text("path"), number("time"), integer("width"),
            integer("height")),
      raw_body("cover_png", cmd::cover_png),
  };
}

}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

}  // namespace kv
