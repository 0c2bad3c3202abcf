// The library's summaries of drafts (name, duration, size, times…), kept by the host so that the
// home page need not read and parse every draft on each start. The page makes a summary from a
// draft's text and hands it back; the host keeps it with the stamp of the draft.json it came
// from and gives it out again only while that file is provably the same one.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "bridge.hpp"

namespace kv::cmd {

// Every draft of the root, as list_drafts lists it, with a stamp of its draft.json and either
// the summary kept for that stamp (`json` null) or the draft's text (`summary` null).
// `now` is when a change to a file could last have gone unseen (tests pass a later time).
Answer list_draft_summaries_at(timespec now);
Answer list_draft_summaries();

// Keeps summaries: each value is the stamp the listing gave, one space, and the summary text.
// A stamp that no longer matches the file is dropped, and so are entries of drafts gone.
Answer save_draft_summaries(const std::map<std::string, std::string>& summaries);

}  // namespace kv::cmd
