// The user's session with the account service and the view of it that the
// interface asks for.
#pragma once

#include <string>

#include "common/json.h"
#include "lib/host_context.h"

namespace qv::account {

// {loggedIn, apiBase, user, officialBuild, reachable, connectError}, in that
// order. Never fails: every failed request is folded into the reply.
nlohmann::ordered_json account_get_state(HostContext& host);

// Stores the chosen service address, trimmed. A blank value is stored as ""
// (the default address then applies). Throws AppError for an address that is
// neither HTTPS nor on the loopback interface, and for a store failure.
void account_set_api_base(HostContext& host, const std::string& api_base);

// Stores a pair of tokens the interface obtained itself, unaltered: the access
// token first; when that write fails the refresh token is not written.
void account_apply_session_tokens(HostContext& host, const std::string& access_token,
                                  const std::string& refresh_token);

// Tells the service that the session ends (its answer or failure is dropped),
// then removes the access token and, after it, the refresh token. Signs out
// locally even when the service cannot be reached; throws AppError only for a
// store failure.
void account_logout(HostContext& host);

}  // namespace qv::account
