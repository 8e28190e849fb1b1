// qv-invoke <command> ['<json args>']
//
// Runs one command through the host's dispatcher without windows, with the
// same data directory and settings as the application, and prints the JSON
// reply (exit 0) or the error text (exit 1); keys and tokens in a reply are
// masked. A development and test tool.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "lib/host.h"

namespace {

// Keys and tokens are never printed: secret members (and the reply of the
// command that answers a bare key) are masked.
bool is_secret_key(const std::string& key) {
  static const char* names[] = {"apiKey",       "api_key",       "accessToken",  "refreshToken",
                                "access_token", "refresh_token", "captchaToken", "captcha_token"};
  for (const char* n : names) {
    if (key == n) return true;
  }
  return false;
}

void mask_secrets(nlohmann::ordered_json& v) {
  if (v.is_object()) {
    for (auto& [key, member] : v.items()) {
      if (member.is_string() && !member.get<std::string>().empty() && is_secret_key(key)) {
        member = "********";
      } else {
        mask_secrets(member);
      }
    }
  } else if (v.is_array()) {
    for (auto& item : v) mask_secrets(item);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qv-invoke <command> ['<json args>']\n");
    return 2;
  }
  qv::Json args = qv::Json::object();
  qv::RepeatedJsonKeys repeated;
  if (argc == 3) {
    try {
      args = qv::parse_json_strict(argv[2], &repeated);
    } catch (const qv::JsonParseError& e) {
      std::fprintf(stderr, "qv-invoke: arguments are not JSON: %s\n", e.full().c_str());
      return 2;
    }
  }

  qv::Host host;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  nlohmann::ordered_json reply;

  const std::string call_name = argv[1];
  qv::CommandCall call;
  call.name = call_name;
  call.args = std::move(args);
  call.repeated_keys = std::move(repeated);
  call.window_label = "main";
  // The reply as text keeps a record's declared key order.
  call.text_responder = [&](bool success, const std::string& text) {
    std::lock_guard lock(mu);
    ok = success;
    reply = nlohmann::ordered_json::parse(text);
    done = true;
    cv.notify_all();
  };
  host.dispatcher().dispatch(std::move(call));
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  }
  if (ok) {
    if (call_name == "get_api_key" && reply.is_string() && !reply.get<std::string>().empty()) {
      reply = "********";
    }
    mask_secrets(reply);
    std::cout << reply.dump(2) << "\n";
    return 0;
  }
  std::cerr << (reply.is_string() ? reply.get<std::string>() : reply.dump()) << "\n";
  return 1;
}
