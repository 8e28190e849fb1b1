// A small HTTP/1.1 server on 127.0.0.1 for the client's tests: each connection
// runs a scripted handler on its own thread, which writes raw bytes back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

// One parsed request. Headers stay in a list rather than a map, so their order, spelling and
// repeats survive for a test to check.
struct ServerRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  // Ignores case and returns the first match. An absent header and an empty one both give "", so
  // has_header is needed to tell them apart.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return "";
  }
  bool has_header(const std::string& name) const {
    for (const auto& kv : headers) {
      if (strcasecmp(kv.first.c_str(), name.c_str()) == 0) return true;
    }
    return false;
  }
};

// Borrows the socket and does not close it: serve() does that once the handler returns, so a
// handler must not keep the reference beyond its own call.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  // False once the peer has gone.
  bool write(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      // send may accept only part of the bytes, hence the loop. MSG_NOSIGNAL makes a vanished peer
      // an error return here instead of a SIGPIPE that would end the test process.
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // Waits up to `ms` for the peer to close the connection.
  bool wait_closed(int ms) {
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      char buf[256];
      // A closed socket also polls as readable, so only recv can tell: zero or an error means
      // closed, while real data is thrown away and the wait goes on.
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int fd_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const ServerRequest&, Connection&)>;

  // The socket is listening before the constructor returns, so a client may connect at once; the
  // kernel queues it until the accept thread gets there.
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers in
    // parallel tests do not collide.
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    // Must come before the loop over workers_: once the accept thread has ended nothing adds to
    // that list, so it can be walked without the lock. Joining the workers then waits for running
    // handlers to return.
    accept_thread_.join();
    ::close(fd_);
    for (auto& t : workers_) t.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, since workers may still be appending.
  std::vector<ServerRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms limit lets the loop look at stopping_ again even when no client connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  // Collects bytes until the blank line that ends the headers, parses one request, runs the
  // handler and closes the connection.
  void serve(int c) {
    std::string buf;
    char tmp[4096];
    while (true) {
      // Searches the whole buffer after each read, because the four-byte terminator can be split
      // between two reads.
      size_t end = buf.find("\r\n\r\n");
      if (end != std::string::npos) {
        ServerRequest req;
        std::string head = buf.substr(0, end);
        buf.erase(0, end + 4);
        size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is the two characters
        // from 4, "/a".
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        size_t length = 0;
        while (pos < head.size()) {
          size_t e = head.find("\r\n", pos);
          if (e == std::string::npos) e = head.size();
          std::string line = head.substr(pos, e - pos);
          size_t colon = line.find(':');
          std::string name = line.substr(0, colon);
          std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : "";
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::stoul(value);
          req.headers.emplace_back(name, value);
          pos = e + 2;
        }
        // Part of the body may have arrived with the headers and is already in buf. If the peer
        // closes early, the body is whatever came.
        while (buf.size() < length) {
          ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
          if (n <= 0) break;
          buf.append(tmp, static_cast<size_t>(n));
        }
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        {
          // Recorded before the handler runs, so a client that has received any reply will find
          // its request in requests().
          std::lock_guard lock(mu_);
          requests_.push_back(req);
        }
        Connection conn(c);
        handler_(req, conn);
        break;  // one request per connection
      }
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) break;
      buf.append(tmp, static_cast<size_t>(n));
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  // Set by the destroying thread and read by the accept thread, hence atomic.
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  // Guards workers_ and requests_.
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<ServerRequest> requests_;
};

}  // namespace qv::test
