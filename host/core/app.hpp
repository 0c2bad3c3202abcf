// Application-level services: the data folder, the sign-in file, the API base address, the
// self-test configuration, the site-filing query page, the user's videos folder, web addresses
// in the user's browser and the end of the process.
#pragma once

#include <optional>
#include <string>

#include "bridge.hpp"

namespace kv::cmd {

inline constexpr const char* kDefaultApiBase = "https://cut.kestavo.com/api/cut";
inline constexpr const char* kIcpQueryPage = "https://beian.miit.gov.cn/";

Answer app_data_dir();
Answer auth_load();
Answer auth_save(const std::optional<std::string>& content);
Answer api_base();
Answer selftest_config();
Answer open_icp_query();
Answer exit_app(int code, Context& ctx);
Answer videos_dir();
// Web addresses only: anything else could start a local program through the desktop's handler.
Answer open_url(const std::string& url);

}  // namespace kv::cmd
