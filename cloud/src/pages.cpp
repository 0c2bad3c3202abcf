// The pages served beside the API: the privacy policy and the landing page of invitation links.
#include <fstream>
#include <sstream>

#include "api.hpp"
#include "text.hpp"

namespace kvc {

namespace {

// The default text is the inside of <main> and is used only when the operator supplies no
// privacy.html.
constexpr const char* kDefaultPrivacy = R"(<h2>我们收集什么</h2>
<p>登录用的手机号、你起的昵称，以及你上传到云空间的作品（草稿、音频、图片、波形和封面）。视频文件不会上传。</p>
<h2>用来做什么</h2>
<p>手机号只用来发送登录验证码和让空间成员认出你（只显示后四位）；作品只给你所在空间的成员查看和下载。</p>
<h2>保存多久</h2>
<p>删除的作品和空间在回收站保留 30 天后彻底清除。注销账号后，手机号与账号解除关联。</p>
<h2>联系我们</h2>
<p>对隐私有疑问，或需要导出、删除数据，请联系本站站长。</p>
)";

// The title is escaped but main_html goes in as it is, so callers pass ready markup.
std::string page(const std::string& title, const std::string& main_html) {
  return "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         html_escape(title) + "</title></head><body>\n<h1>" + html_escape(title) +
         "</h1>\n<main>\n" + main_html + "</main>\n</body></html>\n";
}

// The operator's text from <data>/privacy.html (the inside of <main>), else a default.
std::string privacy_text(const Config& cfg) {
  // The file is read on each request and passed through unescaped; a missing or unopenable file
  // gives the default.
  std::ifstream in(cfg.data_dir + "/privacy.html");
  if (!in) return kDefaultPrivacy;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

void mount_pages(httplib::Server& server, Services& svc) {
  // svc is captured by reference, so it must outlive the server.
  auto privacy = [&svc](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("隐私政策", privacy_text(svc.cfg)), "text/html; charset=utf-8");
  };
  // Both paths, with and without the trailing slash, serve the same page.
  server.Get("/cut-privacy/", privacy);
  server.Get("/cut-privacy", privacy);
  // The pattern admits only eight digits, which is why the code is inserted without escaping.
  server.Get(R"(/cut-join/(\d{8}))", [](const httplib::Request& req, httplib::Response& res) {
    auto code = req.matches[1].str();
    res.set_content(page("加入空间", "<p>邀请码：<strong>" + code +
                                         "</strong></p>\n"
                                         "<p>请打开澄岚剪辑，登录后在云空间里点「加入空间」，"
                                         "把这个链接或邀请码粘贴进去。</p>\n"),
                    "text/html; charset=utf-8");
  });
}

}  // namespace kvc
