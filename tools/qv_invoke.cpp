// qv-invoke <command> ['<json args>']
//
// Runs one command through the host's dispatcher without windows, with the
// same data directory and settings as the application, and prints the JSON
// reply (exit 0) or the error text (exit 1). A development and test tool.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "lib/host.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qv-invoke <command> ['<json args>']\n");
    return 2;
  }
  qv::Json args = qv::Json::object();
  if (argc == 3) {
    try {
      args = qv::parse_json_strict(argv[2]);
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

  qv::CommandCall call;
  call.name = argv[1];
  call.args = std::move(args);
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
    std::cout << reply.dump(2) << "\n";
    return 0;
  }
  std::cerr << (reply.is_string() ? reply.get<std::string>() : reply.dump()) << "\n";
  return 1;
}
