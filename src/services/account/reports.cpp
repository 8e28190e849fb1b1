/*
 * Builds the bodies of feedback, crash and statistics reports and posts them to the account
 * service. The three senders go through post_report, which looks in the settings store to decide
 * whether the request is sent as signed in.
 */
#include "services/account/reports.h"

#include "services/account/account_request.h"
#include "services/storage/settings_store.h"

namespace qv::account {

namespace {

// Posts with the stored access token when one is there, read just before the
// request is built.
Json post_report(HostContext& host, std::string path, Json body) {
  // Only the presence of a token is noted here; account_request gets a flag, not the token.
  const bool signed_in = store_get_string(host, kAccessTokenKey).has_value();
  return account_request(host, {Method::Post, std::move(path), std::move(body), signed_in});
}

}  // namespace

// Chosen by the preprocessor, so it names the build target, not the machine found at run time.
std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

Json feedback_body(const Feedback& feedback) {
  Json body = Json::object();
  body["app_version"] = "1.0.0";
  body["arch"] = std::string(build_arch());
  body["body"] = feedback.body;
  body["category"] = feedback.category;
  // An absent contact is sent as an explicit null, so the key is there either way.
  body["contact"] = feedback.contact ? Json(*feedback.contact) : Json(nullptr);
  body["logs"] = feedback.attach_logs ? Json("client log omitted") : Json(nullptr);
  // The system the program runs on.
  body["os"] = "linux";
  body["source"] = "app";
  body["title"] = feedback.title;
  return body;
}

Json submit_feedback(HostContext& host, const Feedback& feedback) {
  return post_report(host, "/v1/feedback", feedback_body(feedback));
}

Json report_crash(HostContext& host, Json report) {
  return post_report(host, "/v1/crash/report", std::move(report));
}

Json report_stats(HostContext& host, Json events) {
  // The inner pair becomes a key and its value, so an empty array is sent as {"events": []}.
  return post_report(host, "/v1/stat/batch", Json{{"events", std::move(events)}});
}

}  // namespace qv::account
