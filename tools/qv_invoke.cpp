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
  qv::Json reply;

  qv::CommandCall call;
  call.name = argv[1];
  call.args = std::move(args);
  call.window_label = "main";
  call.responder = [&](bool success, qv::Json value) {
    std::lock_guard lock(mu);
    ok = success;
    reply = std::move(value);
    done = true;
    cv.notify_all();
  };
  host.dispatcher().dispatch(std::move(call));
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  }
  if (ok) {
    std::cout << qv::to_pretty_json(reply) << "\n";
    return 0;
  }
  std::cerr << (reply.is_string() ? reply.get<std::string>() : reply.dump()) << "\n";
  return 1;
}
