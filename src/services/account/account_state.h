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

}  // namespace qv::account
