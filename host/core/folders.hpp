// The application's per-user folders, resolved anew on every use.
#pragma once

#include "platform.hpp"

namespace kv {

// The drafts root, created with any missing parents.
FolderResult drafts_root();
// The temporary export root (not created).
FolderResult export_root();

}  // namespace kv
