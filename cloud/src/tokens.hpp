#pragma once
#include <optional>
#include <string>

#include "api.hpp"

namespace kvc {

// Bearer tokens are "<selector>.<secret>": the selector finds the row, the secret's hash is
// compared in constant time. Only hashes are stored.
std::string issue_token(Services& svc, const std::string& user_id, int64_t now);
// The caller for a bearer token, renewing it when due; nothing when the token is not valid.
std::optional<Caller> authenticate(Services& svc, const std::string& token, int64_t now);
void revoke_chain(Services& svc, const std::string& selector);
void revoke_user_tokens(Services& svc, const std::string& user_id);

}  // namespace kvc
