// Managing a signed-in account: binding and unbinding a phone number or an
// e-mail address, setting, changing and resetting the password, and deleting
// the account. Arguments go to the service exactly as received.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "lib/host_context.h"

namespace qv::account {

// Each sends one POST and answers the service's JSON value unchanged; throws
// AppError with the account request's error text. All but the reset carry the
// stored access token (and refresh it once after HTTP 401).
Json bind_identifier(HostContext& host, const std::string& identifier, const std::string& code);
Json unbind_identifier(HostContext& host, const std::string& kind);
// "old_password" is null when `old_password` is absent.
Json set_password(HostContext& host, const std::optional<std::string>& old_password,
                  const std::string& new_password);
Json reset_password(HostContext& host, const std::string& identifier, const std::string& code,
                    const std::string& new_password);
// After the service confirmed the deletion, removes the access token and then
// the refresh token; a failed request removes nothing.
Json delete_account(HostContext& host);

}  // namespace qv::account
