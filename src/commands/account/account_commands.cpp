/*
 * Fills the command table with the account and feedback commands. Each handler reads its arguments
 * by key from Args, passes them with ctx.host to a function of the account services and wraps the
 * outcome as the reply, or answers null where the service call yields nothing to send. Handlers
 * keep no state between calls. The helpers before the registration turn one JSON drag sample into
 * a typed point and throw on a malformed one, so a bad sample never reaches captcha_verify.
 */
#include "commands/account/account_commands.h"

#include <limits>

#include "services/account/account_manage.h"
#include "services/account/account_state.h"
#include "services/account/reports.h"
#include "services/account/sign_in.h"

namespace qv {

namespace {

// Takes an integer as well as a float, so 3 becomes 3.0. The stored JSON type decides and no text
// is parsed: the string "3" is refused.
double read_f64(const Json& v) {
  if (!v.is_number()) throw record_type_error(v, "f64");
  return v.get<double>();
}

// The unsigned case has to come first: nlohmann's is_number_integer is also true for unsigned
// values, and its get<int64_t> converts without a range check.
int64_t read_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    // 9223372036854775807 still passes, while 9223372036854775808 is refused with its digits in
    // the message. Without this test the cast would turn the latter into a negative time.
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw RecordError{"invalid value: integer `" + std::to_string(n) + "`, expected i64"};
    }
    return static_cast<int64_t>(n);
  }
  // A float is refused even when it is whole: 12.0 is stored as floating point and is not cut down
  // to 12.
  if (!v.is_number_integer()) throw record_type_error(v, "i64");
  return v.get<int64_t>();
}

// The reference points into obj, so obj must outlive its use. A key present with the value null
// counts as found here; the number readers then refuse it by type.
const Json& field(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) throw RecordError{std::string("missing field `") + name + "`"};
  return *it;
}

// A drag sample as {x, y, t} (further keys ignored, x, y or t given twice
// refused) or as [x, y, t].
account::TrajectoryPoint read_point(const Json& v, const std::vector<std::string>& repeated) {
  if (v.is_array()) {
    // The length is checked before any indexing, because operator[] on a const JSON array does not
    // check its bounds. [1, 2] and [1, 2, 3, 4] are both refused.
    if (v.size() != 3) {
      throw RecordError{"invalid length " + std::to_string(v.size()) +
                        ", expected struct CaptchaTrajectoryPoint with 3 elements"};
    }
    return {read_f64(v[0]), read_f64(v[1]), read_i64(v[2])};
  }
  if (!v.is_object()) throw record_type_error(v, "struct CaptchaTrajectoryPoint");
  // A JSON object holds one value per key, so v itself cannot show that a key was given twice;
  // that is known only from this separate list. Other repeated keys are let through.
  for (const std::string& key : repeated) {
    if (key == "x" || key == "y" || key == "t") throw RecordError{"duplicate field `" + key + "`"};
  }
  // Braced initialisation evaluates left to right, so with several bad fields the error is about x
  // before y, and y before t.
  return {read_f64(field(v, "x")), read_f64(field(v, "y")), read_i64(field(v, "t"))};
}

}  // namespace

// The handlers capture nothing and take all they need from their two parameters, so the table does
// not depend on anything local to this function.
void register_account_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("account_get_state", K::Async, [](const Args&, CommandContext& ctx) {
    return CommandReply::ordered(account::account_get_state(ctx.host));
  });
  table.add("account_set_api_base", K::Async, [](const Args& a, CommandContext& ctx) {
    account::account_set_api_base(ctx.host, a.text("apiBase"));
    return CommandReply(nullptr);
  });
  table.add("account_apply_session_tokens", K::Async, [](const Args& a, CommandContext& ctx) {
    // Arguments are read into locals one statement at a time. Inside a single call their order of
    // evaluation would be unspecified, and with two bad arguments the reported one could vary.
    const std::string access = a.text("accessToken");
    const std::string refresh = a.text("refreshToken");
    account::account_apply_session_tokens(ctx.host, access, refresh);
    return CommandReply(nullptr);
  });
  table.add("account_logout", K::Async, [](const Args&, CommandContext& ctx) {
    account::account_logout(ctx.host);
    return CommandReply(nullptr);
  });
  table.add("account_captcha_challenge", K::Async, [](const Args&, CommandContext& ctx) {
    return CommandReply(account::captcha_challenge(ctx.host));
  });
  table.add("account_captcha_verify", K::Async, [](const Args& a, CommandContext& ctx) {
    account::CaptchaAnswer answer;
    answer.challenge_id = a.text("challengeId");
    answer.user_x = a.number("userX");
    answer.duration_ms = a.integer("durationMs");
    // read_point is called through strict_record_list, which also supplies the list of repeated
    // keys that the duplicate check needs.
    answer.trajectory = a.strict_record_list("trajectory", read_point);
    return CommandReply(account::captcha_verify(ctx.host, answer));
  });
  table.add("account_send_code", K::Async, [](const Args& a, CommandContext& ctx) {
    const std::string identifier = a.text("identifier");
    const std::string kind = a.text("kind");
    // An absent token is passed on as an empty optional; whether the code may be sent without one
    // is left to send_code.
    const auto captcha_token = a.opt_text("captchaToken");
    return CommandReply(account::send_code(ctx.host, identifier, kind, captcha_token));
  });
  table.add("account_verify_code", K::Async, [](const Args& a, CommandContext& ctx) {
    const std::string identifier = a.text("identifier");
    const std::string code = a.text("code");
    return CommandReply(account::verify_code(ctx.host, identifier, code));
  });
  table.add("account_login_password", K::Async, [](const Args& a, CommandContext& ctx) {
    const std::string identifier = a.text("identifier");
    const std::string password = a.text("password");
    return CommandReply(account::login_password(ctx.host, identifier, password));
  });
  table.add("account_bind", K::Async, [](const Args& a, CommandContext& ctx) {
    const std::string identifier = a.text("identifier");
    const std::string code = a.text("code");
    return CommandReply(account::bind_identifier(ctx.host, identifier, code));
  });
  table.add("account_unbind_identifier", K::Async, [](const Args& a, CommandContext& ctx) {
    return CommandReply(account::unbind_identifier(ctx.host, a.text("kind")));
  });
  table.add("account_set_password", K::Async, [](const Args& a, CommandContext& ctx) {
    // Optional, so a call without the old password still gets to set_password, which receives the
    // empty optional and decides.
    const auto old_password = a.opt_text("oldPassword");
    const std::string new_password = a.text("newPassword");
    return CommandReply(account::set_password(ctx.host, old_password, new_password));
  });
  table.add("account_reset_password", K::Async, [](const Args& a, CommandContext& ctx) {
    const std::string identifier = a.text("identifier");
    const std::string code = a.text("code");
    const std::string new_password = a.text("newPassword");
    return CommandReply(account::reset_password(ctx.host, identifier, code, new_password));
  });
  table.add("account_delete_account", K::Async, [](const Args&, CommandContext& ctx) {
    return CommandReply(account::delete_account(ctx.host));
  });
  table.add("feedback_submit", K::Async, [](const Args& a, CommandContext& ctx) {
    account::Feedback f;
    f.category = a.text("category");
    f.title = a.text("title");
    f.body = a.text("body");
    f.contact = a.opt_text("contact");
    f.attach_logs = a.boolean("attachLogs");
    return CommandReply(account::submit_feedback(ctx.host, f));
  });
  table.add("account_report_crash", K::Async, [](const Args& a, CommandContext& ctx) {
    // The report goes on as raw JSON; its shape is not checked in this handler.
    return CommandReply(account::report_crash(ctx.host, a.any("report")));
  });
  table.add("account_report_stats", K::Async, [](const Args& a, CommandContext& ctx) {
    return CommandReply(account::report_stats(ctx.host, a.json_list("events")));
  });
}

}  // namespace qv
