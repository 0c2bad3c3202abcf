// Local drafts: the root, the listing, atomic writes and whole-draft copies and removals.
#pragma once

#include <string>

#include "bridge.hpp"

namespace kv::cmd {

Answer drafts_root();
Answer list_drafts();
Answer write_text_atomic(const std::string& path, const std::string& content);
Answer remove_draft(const std::string& dir);
Answer copy_draft(const std::string& src, const std::string& dst);
Answer copy_in_drafts(const std::string& src, const std::string& dst);
Answer remove_in_drafts(const std::string& path);

}  // namespace kv::cmd
