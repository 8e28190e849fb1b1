/*
 * Answers HTTP requests on the loopback address by running `git http-backend` once for each
 * request it passes on. accept_loop gives each connection its own thread, where serve parses the
 * request, collects the body, runs the backend and turns its CGI answer into an HTTP response. mu_
 * guards the request log and the thread list, which several threads touch. A connection carries
 * one request and is then closed.
 */
#include "git/git_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>

#include "services/git/process.h"

namespace qv::test {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client into
// an error return; a SIGPIPE would end the whole test process.
void send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Buffered reads from the client socket; every read is bounded by the
// socket's receive timeout.
struct Reader {
  int fd;
  // Holds bytes received but not yet used: reading a header line may already bring in the start of
  // the body, which take then finds here.
  std::string buf;
  bool fill() {
    char tmp[16384];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
    return true;
  }
  // An empty string is a blank line, while nullopt means the connection ended, failed or timed out
  // first. serve relies on this difference to find the end of the headers.
  std::optional<std::string> line() {
    for (;;) {
      size_t end = buf.find("\r\n");
      if (end != std::string::npos) {
        std::string l = buf.substr(0, end);
        buf.erase(0, end + 2);
        return l;
      }
      if (!fill()) return std::nullopt;
    }
  }
  std::optional<std::string> take(size_t n) {
    while (buf.size() < n) {
      if (!fill()) return std::nullopt;
    }
    std::string out = buf.substr(0, n);
    buf.erase(0, n);
    return out;
  }
};

}  // namespace

GitHttpServer::GitHttpServer(std::filesystem::path project_root) : root_(std::move(project_root)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back before the thread starts.
  addr.sin_port = 0;
  // A constructor that throws gets no destructor call, so the socket is closed here.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

GitHttpServer::~GitHttpServer() {
  // The accept thread is joined first, so no handler can be added once the list is taken.
  stopping_ = true;
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> handlers;
  {
    // The list is swapped out so that the joins run without the lock: a handler may still need mu_
    // to log its request, and joining it under the lock would deadlock.
    std::lock_guard lock(mu_);
    handlers.swap(handlers_);
  }
  for (auto& t : handlers) t.join();
}

std::string GitHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> GitHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void GitHttpServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Bounds each receive to 30 seconds, so a silent client cannot block its handler, and with it
    // the destructor, forever.
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::lock_guard lock(mu_);
    handlers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void GitHttpServer::serve(int fd) {
  Reader in{fd, {}};
  auto request_line = in.line();
  if (!request_line) return;
  {
    std::lock_guard lock(mu_);
    // Logged before parsing, so refused and malformed requests show up in requests() too.
    requests_.push_back(*request_line);
  }
  size_t sp1 = request_line->find(' ');
  size_t sp2 = request_line->rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return;
  std::string method = request_line->substr(0, sp1);
  std::string target = request_line->substr(sp1 + 1, sp2 - sp1 - 1);

  std::map<std::string, std::string> headers;
  for (;;) {
    auto l = in.line();
    if (!l) return;
    if (l->empty()) break;
    size_t colon = l->find(':');
    if (colon == std::string::npos) continue;
    std::string value = l->substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Names are stored in lower case because HTTP ignores their case; a repeated header keeps its
    // last value.
    headers[lower(l->substr(0, colon))] = value;
  }

  std::string body;
  if (lower(headers["transfer-encoding"]) == "chunked") {
    for (;;) {
      auto size_line = in.line();
      if (!size_line) return;
      // stoul stops at the first character that is not a hex digit, so "1a;x" gives 26 and the
      // chunk extension is ignored.
      size_t size = std::stoul(*size_line, nullptr, 16);
      if (size == 0) {
        while (auto trailer = in.line()) {
          if (trailer->empty()) break;
        }
        break;
      }
      // The two extra bytes are the line end after the data: for size 4, six bytes are taken and
      // four kept.
      auto chunk = in.take(size + 2);
      if (!chunk) return;
      body.append(*chunk, 0, size);
    }
  } else if (headers.count("content-length")) {
    auto b = in.take(std::stoul(headers["content-length"]));
    if (!b) return;
    body = *b;
  }

  // The body has been read by now; closing a socket with unread input can reset the connection and
  // lose this answer.
  if (target.rfind("/private/", 0) == 0) {
    send_all(fd,
             "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"git\"\r\n"
             "Content-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }

  size_t q = target.find('?');
  ProcessOptions options;
  // CONTENT_LENGTH comes from the collected body, as a chunked request brings no length of its
  // own.
  options.env = {
      {"GIT_PROJECT_ROOT", root_.string()},
      {"GIT_HTTP_EXPORT_ALL", "1"},
      {"GATEWAY_INTERFACE", "CGI/1.1"},
      {"SERVER_PROTOCOL", "HTTP/1.1"},
      {"REQUEST_METHOD", method},
      {"PATH_INFO", target.substr(0, q)},
      {"QUERY_STRING", q == std::string::npos ? "" : target.substr(q + 1)},
      {"CONTENT_TYPE", headers["content-type"]},
      {"CONTENT_LENGTH", std::to_string(body.size())},
      {"REMOTE_ADDR", "127.0.0.1"},
  };
  if (headers.count("git-protocol"))
    options.env.emplace_back("HTTP_GIT_PROTOCOL", headers["git-protocol"]);
  // The body is passed on still compressed, so the backend must be told how to decode it.
  if (headers.count("content-encoding")) {
    options.env.emplace_back("HTTP_CONTENT_ENCODING", headers["content-encoding"]);
  }
  options.input = body;
  options.timeout = std::chrono::seconds(60);
  ProcessResult cgi = run_process("git", {"http-backend"}, options);

  // CGI answer: header lines, a blank line, the body.
  std::string& out = cgi.out;
  size_t split = out.find("\r\n\r\n");
  size_t skip = 4;
  // The earlier blank line ends the headers. "\r\n\r\n" contains no "\n\n", so one found before it
  // means bare line feeds, and one after it belongs to the body.
  if (split == std::string::npos || out.find("\n\n") < split) {
    split = out.find("\n\n");
    skip = 2;
  }
  if (split == std::string::npos) {
    send_all(
        fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  std::string status = "200 OK";
  std::string head;
  size_t pos = 0;
  std::string cgi_head = out.substr(0, split);
  while (pos <= cgi_head.size()) {
    size_t end = cgi_head.find('\n', pos);
    if (end == std::string::npos) end = cgi_head.size();
    std::string l = cgi_head.substr(pos, end - pos);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    pos = end + 1;
    if (l.empty()) continue;
    // "Status: 404 Not Found" becomes the status line's "404 Not Found"; without such a line the
    // answer stays 200 OK. Other header lines are forwarded.
    if (lower(l).rfind("status:", 0) == 0) {
      status = l.substr(7);
      while (!status.empty() && status.front() == ' ') status.erase(0, 1);
    } else {
      head += l + "\r\n";
    }
  }
  std::string payload = out.substr(split + skip);
  send_all(fd, "HTTP/1.1 " + status + "\r\n" + head + "Content-Length: " +
                   std::to_string(payload.size()) + "\r\nConnection: close\r\n\r\n" + payload);
}

}  // namespace qv::test
