// A loopback HTTP server in front of `git http-backend` (CGI), serving the
// bare repositories of one folder over Git's smart HTTP protocol. Paths under
// "/private/" answer 401 with a Basic challenge.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

class GitHttpServer {
 public:
  explicit GitHttpServer(std::filesystem::path project_root);
  ~GitHttpServer();
  GitHttpServer(const GitHttpServer&) = delete;
  GitHttpServer& operator=(const GitHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // Request lines seen so far ("GET /repo.git/info/refs?service=...").
  std::vector<std::string> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  std::filesystem::path root_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> handlers_;
  std::vector<std::string> requests_;
};

}  // namespace qv::test
