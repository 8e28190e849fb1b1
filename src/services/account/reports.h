// Reports to the account service: the user's feedback, a crash caught in a
// window and a batch of usage-statistics events. They work with or without a
// signed-in user: the stored access token goes along only when there is one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "lib/host_context.h"

namespace qv::account {

struct Feedback {
  std::string category;
  std::string title;
  std::string body;
  std::optional<std::string> contact;
  bool attach_logs = false;
};

// The machine architecture the program was built for ("x86_64", "aarch64", …).
std::string_view build_arch();

// The body of POST "/v1/feedback". No log content is ever attached: "logs"
// only records whether the user asked for diagnostics.
Json feedback_body(const Feedback& feedback);

// Each sends one POST and answers the service's JSON value; throws AppError
// with the account request's error text.
Json submit_feedback(HostContext& host, const Feedback& feedback);
// Sends `report` as the body as it is (null included).
Json report_crash(HostContext& host, Json report);
// Sends {"events": events}; `events` is an array.
Json report_stats(HostContext& host, Json events);

}  // namespace qv::account
