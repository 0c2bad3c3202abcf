// The command table: every command the page can call, its arguments in order, where it runs and
// which function does the work. Find a command's code by its name here, in one step.
#include "app.hpp"
#include "bridge.hpp"
#include "drafts.hpp"
#include "files.hpp"
#include "transfer.hpp"
// media
#include "decode_pcm.hpp"
#include "encoders.hpp"
#include "ffmpeg_run.hpp"
#include "file_md5.hpp"
#include "probe.hpp"
#include "waveform.hpp"

namespace kv {

namespace {

using T = ArgType;
constexpr Kind Sync = Kind::Sync;

// Most commands take their arguments and nothing else; these adapters keep the rows short.
template <class F>
Handler none(F f) {
  return [f](const Args&, const Request&, Context&) { return f(); };
}
template <class F>
Handler text1(const char* a, F f) {
  return [a, f](const Args& x, const Request&, Context&) { return f(x.text(a)); };
}
template <class F>
Handler text2(const char* a, const char* b, F f) {
  return [a, b, f](const Args& x, const Request&, Context&) { return f(x.text(a), x.text(b)); };
}

std::vector<Command> build_table() {
  return {
      // drafts
      {"drafts_root", {}, Sync, false, none(cmd::drafts_root)},
      {"list_drafts", {}, Sync, false, none(cmd::list_drafts)},
      {"write_text_atomic",
       {{"path", T::Text}, {"content", T::Text}},
       Sync,
       false,
       text2("path", "content", cmd::write_text_atomic)},
      {"remove_draft", {{"dir", T::Text}}, Sync, false, text1("dir", cmd::remove_draft)},
      {"copy_draft",
       {{"src", T::Text}, {"dst", T::Text}},
       Sync,
       false,
       text2("src", "dst", cmd::copy_draft)},
      {"copy_in_drafts",
       {{"src", T::Text}, {"dst", T::Text}},
       Sync,
       false,
       text2("src", "dst", cmd::copy_in_drafts)},
      {"remove_in_drafts", {{"path", T::Text}}, Sync, false, text1("path", cmd::remove_in_drafts)},

      // files and folders
      {"write_text",
       {{"path", T::Text}, {"content", T::Text}},
       Sync,
       false,
       text2("path", "content", cmd::write_text)},
      {"read_text", {{"path", T::Text}}, Sync, false, text1("path", cmd::read_text)},
      {"write_file",
       {},
       Sync,
       true,
       [](const Args&, const Request& r, Context&) { return cmd::write_file(r); }},
      {"read_file", {{"path", T::Text}}, Sync, false, text1("path", cmd::read_file)},
      {"file_info", {{"path", T::Text}}, Sync, false, text1("path", cmd::file_info)},
      {"make_dir", {{"path", T::Text}}, Sync, false, text1("path", cmd::make_dir)},
      {"remove_empty_dir", {{"path", T::Text}}, Sync, false, text1("path", cmd::remove_empty_dir)},
      {"remove_file", {{"path", T::Text}}, Sync, false, text1("path", cmd::remove_file)},
      {"make_temp_dir", {}, Sync, false, none(cmd::make_temp_dir)},
      {"remove_temp_dir", {{"path", T::Text}}, Sync, false, text1("path", cmd::remove_temp_dir)},
      {"reveal_file", {{"path", T::Text}}, Sync, false, text1("path", cmd::reveal_file)},

      // application
      {"app_data_dir", {}, Sync, false, none(cmd::app_data_dir)},
      {"auth_load", {}, Sync, false, none(cmd::auth_load)},
      {"auth_save",
       {{"content", T::OptText}},
       Sync,
       false,
       [](const Args& a, const Request&, Context&) {
         return cmd::auth_save(a.opt_text("content"));
       }},
      {"api_base", {}, Sync, false, none(cmd::api_base)},
      {"selftest_config", {}, Sync, false, none(cmd::selftest_config)},
      {"open_icp_query", {}, Sync, false, none(cmd::open_icp_query)},
      {"exit_app",
       {{"code", T::Integer}},
       Sync,
       false,
       [](const Args& a, const Request&, Context& c) {
         return cmd::exit_app(a.integer("code"), c);
       }},

      // transfers
      {"http_get_text", {{"url", T::Text}}, Kind::Async, false, text1("url", cmd::http_get_text)},
      {"http_get_file",
       {{"id", T::Text}, {"url", T::Text}, {"out", T::Text}},
       Kind::Async,
       false,
       [](const Args& a, const Request&, Context& c) {
         return cmd::http_get_file(a.text("id"), a.text("url"), a.text("out"), c);
       }},
      {"http_put_file",
       {{"id", T::Text}, {"url", T::Text}, {"headers", T::TextMap}, {"path", T::Text}},
       Kind::Async,
       false,
       [](const Args& a, const Request&, Context& c) {
         return cmd::http_put_file(a.text("id"), a.text("url"), a.text_map("headers"),
                                   a.text("path"), c);
       }},
      {"cancel_transfer", {{"id", T::Text}}, Sync, false, text1("id", cmd::cancel_transfer)},

      // media
      {"probe", {{"path", T::Text}}, Sync, false, text1("path", cmd::probe)},
      {"encoders", {}, Sync, false, none(cmd::encoders)},
      {"run_ffmpeg",
       {{"args", T::TextList}},
       Kind::Async,
       false,
       [](const Args& a, const Request&, Context& c) {
         return cmd::run_ffmpeg(a.text_list("args"), c);
       }},
      {"cancel_ffmpeg", {}, Sync, false, none(cmd::cancel_ffmpeg)},
      {"waveform",
       {{"path", T::Text}, {"out", T::Text}},
       Kind::Async,
       false,
       text2("path", "out", cmd::waveform)},
      {"decode_pcm",
       {{"path", T::Text}, {"start", T::Number}, {"duration", T::Number}},
       Kind::Async,
       false,
       [](const Args& a, const Request&, Context&) {
         return cmd::decode_pcm(a.text("path"), a.number("start"), a.number("duration"));
       }},
      {"file_md5", {{"path", T::Text}}, Kind::Async, false, text1("path", cmd::file_md5)},
  };
}

}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

}  // namespace kv
