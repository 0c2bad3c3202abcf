#pragma once
// The records the API answers with, and the lookups that guard a space.
#include <optional>
#include <string>
#include <unordered_map>

#include "api.hpp"

namespace kvc {

struct UserRec {
  std::string id;
  std::optional<std::string> phone;
  std::string tail;
  std::optional<std::string> nickname;
  std::string tier;  // resolved tier name
  bool deleted = false;
};
std::optional<UserRec> load_user(Services& svc, const std::string& id);
json plan_json(const Tier& tier);
json user_json(Services& svc, const UserRec& u);

// Member references ({id, name, tail}) for many records at once, one lookup per user.
class MemberRefs {
 public:
  explicit MemberRefs(Services& svc) : svc_(svc) {}
  json operator()(const std::optional<std::string>& user_id);

 private:
  Services& svc_;
  std::unordered_map<std::string, json> cache_;
};

struct SpaceRec {
  std::string id, name, kind, owner_id;
  bool enabled = true;
  int64_t created_at = 0;
  std::optional<int64_t> deleted_at;
  std::string role;  // the caller's role: "owner", "member" or ""
};

enum SpaceNeed : unsigned {
  kMember = 0,
  kOwner = 1,   // 403 unless the caller owns the space
  kLive = 2,    // 403 while the operator has disabled it
  kShared = 4,  // 403 for the private space
};
// The space as seen by the caller, after the checks in order: exists and not deleted, caller is
// a member (404), role (403), enabled (403).
SpaceRec require_space(Ctx& ctx, const std::string& sid, unsigned need);
std::optional<SpaceRec> find_space(Services& svc, const std::string& sid,
                                   const std::string& caller_id);

const Tier& owner_tier(Services& svc, const std::string& owner_id);
int64_t space_used(Services& svc, const std::string& sid);
json space_summary(const SpaceRec& s);
json space_detail(Services& svc, const SpaceRec& s, MemberRefs& refs);
int64_t count_shared_owned(Services& svc, const std::string& user_id);

json folder_json(const Row& r);                  // from kFolderColumns
json work_json(const Row& r, MemberRefs& refs);  // from kWorkColumns
inline constexpr const char* kFolderColumns = "id, name, parent_id, updated_at";
inline constexpr const char* kWorkColumns =
    "id, name, folder_id, version, size, updated_at, updated_by, deleted_at, space_id";

// Removes a membership and remembers when, so that older invitations no longer admit the user.
void leave_space_for(Services& svc, const std::string& sid, const std::string& uid, int64_t now);

// Top level plus the singular key, for answers the client may read either way.
json with_envelope(json record, const char* key);

}  // namespace kvc
