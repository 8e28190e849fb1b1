// The URL scope of the HTTP facility that pages use: which addresses a page may
// request through the host. Every request is checked before it is made.
#pragma once

#include <optional>
#include <string>

namespace qv::http {

// Returns nothing when `url` may be requested, else the refusal text:
// "scheme {} not supported" for a scheme other than http and https, and
// "url not allowed on the configured scope: {}" for an address that matches no
// entry of the scope (including one that cannot be parsed).
std::optional<std::string> scope_refusal(const std::string& url);

// The host part of an absolute URL (as the HTTP client parses it), or nothing
// when the URL cannot be parsed or has no host.
std::optional<std::string> url_host(const std::string& url);

}  // namespace qv::http
