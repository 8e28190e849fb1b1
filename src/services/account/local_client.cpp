/*
 * Carries one request to an account service on the same machine over a TCP socket and turns the
 * raw reply into JSON. local_account_request hands the work to the runtime when there is one and
 * otherwise runs it on the calling thread. send_local_http_request then checks the URL, connects,
 * sends, reads until the service closes, and passes status and body to map_account_response.
 * Requests share no state, since each opens its own socket.
 */
#include "services/account/local_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>

#include "common/app_error.h"
#include "common/text.h"
#include "lib/runtime.h"
#include "services/account/account_request.h"

namespace qv::account {
namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kIoTimeoutSeconds = 15;

// An optional "+" and decimal digits that fit 16 bits (leading zeros allowed).
std::optional<uint16_t> parse_u16(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so value never exceeds 655359 and cannot overflow 32 bits. "65536"
    // gets as far as 6553 and is refused at its last digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// Owns one descriptor and closes it when the scope ends, also when an exception leaves it. Copying
// is disabled because two owners would close the same number twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail_errno(int err) {
  throw AppError::message(os_error_description(err));
}

// Connects within the deadline; the connection's error text on failure.
std::optional<std::string> connect_with_deadline(int fd, const sockaddr* addr, socklen_t len) {
  // Non-blocking mode makes connect return at once, so that poll can limit the wait. The old flags
  // are kept to be put back once connected.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return os_error_description(errno);
  }
  if (::connect(fd, addr, len) != 0) {
    if (errno != EINPROGRESS) return os_error_description(errno);
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
      r = ::poll(&p, 1, kConnectTimeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return std::string("connection timed out");
    if (r < 0) return os_error_description(errno);
    // poll also reports a refused connection as ready, so the real outcome comes from SO_ERROR,
    // where 0 means connected.
    int err = 0;
    socklen_t err_len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) {
      return os_error_description(errno);
    }
    if (err != 0) return os_error_description(err);
  }
  // Blocking mode must be back before the exchange: a non-blocking recv would fail with EAGAIN
  // whenever no data is waiting, and the timeouts set later would have no effect.
  if (::fcntl(fd, F_SETFL, flags) < 0) return os_error_description(errno);
  return std::nullopt;
}

void send_all(int fd, std::string_view bytes) {
  // send may accept only part of the bytes, so the view shrinks until nothing is left.
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which by default
  // ends the process.
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads the second word of the first line: in "HTTP/1.1 200 OK" it spans positions 9 to 12 and
// gives 200. A missing word, a non-number or a value above 65535 gives 0.
uint16_t status_of(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  while (i < line.size() && !is_space(line[i])) ++i;
  while (i < line.size() && is_space(line[i])) ++i;
  size_t end = i;
  while (end < line.size() && !is_space(line[end])) ++end;
  return parse_u16(line.substr(i, end - i)).value_or(0);
}

}  // namespace

std::optional<LocalAccountTarget> parse_local_account_url(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  const size_t slash = rest.find('/');
  LocalAccountTarget target;
  target.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  std::string_view authority = rest.substr(0, slash);
  std::string_view host = authority;
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    auto port = parse_u16(authority.substr(colon + 1));
    if (!port) return std::nullopt;
    target.port = *port;
    host = authority.substr(0, colon);
  }
  auto bracket = [](char c) { return c == '[' || c == ']'; };
  while (!host.empty() && bracket(host.front())) host.remove_prefix(1);
  while (!host.empty() && bracket(host.back())) host.remove_suffix(1);
  if (host == "::1") {
    target.ipv6 = true;
    target.host_text = "[::1]";
  } else if (host == "127.0.0.1" || ascii_iequals(host, "localhost")) {
    target.host_text = std::string(host);
  } else {
    return std::nullopt;
  }
  target.host_text += ":" + std::to_string(target.port);
  return target;
}

// Replacing invalid bytes leaves ASCII alone, so the blank line is still found in the converted
// text. Without one, the body stays empty.
LocalAnswer read_local_answer(std::string_view bytes) {
  const std::string text = utf8_lossy(bytes);
  const size_t split = text.find("\r\n\r\n");
  LocalAnswer answer;
  answer.status = status_of(std::string_view(text).substr(0, split));
  if (split != std::string::npos) answer.body = text.substr(split + 4);
  return answer;
}

Json send_local_http_request(const std::string& method, const std::string& url,
                             const std::optional<Json>& body,
                             const std::optional<std::string>& token) {
  auto target = parse_local_account_url(url);
  if (!target) throw AppError::message("不是本地账号地址：" + url_for_errors(url));

  const std::string body_bytes = body ? to_compact_json(*body) : std::string();
  std::string head = method + " " + target->path + " HTTP/1.1\r\n";
  head += "Host: " + target->host_text + "\r\n";
  // The receive loop below takes the end of the stream as the end of the answer, so the service
  // has to close after replying.
  head += "Connection: close\r\n";
  head += "Accept: application/json\r\n";
  if (token) head += "Authorization: Bearer " + *token + "\r\n";
  if (body) {
    head += "Content-Type: application/json\r\n";
    head += "Content-Length: " + std::to_string(body_bytes.size()) + "\r\n";
  }
  head += "\r\n";

  // The address comes from the loopback constants and not from a name lookup, so "localhost" goes
  // to 127.0.0.1.
  sockaddr_storage storage{};
  socklen_t len;
  if (target->ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(target->port);
    len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(target->port);
    len = sizeof(sockaddr_in);
  }
  Socket sock(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  std::optional<std::string> connect_error =
      sock.fd() < 0 ? std::optional(os_error_description(errno))
                    : connect_with_deadline(sock.fd(), reinterpret_cast<sockaddr*>(&storage), len);
  if (connect_error) {
    throw AppError::message("连不上本地账号服务 " + url_for_errors(url) + "。" + std::string(kLocalServiceHint) +
                            "详情：" + *connect_error);
  }

  // The limit covers each send or recv call, not the whole exchange; when it runs out, the call
  // fails and fail_errno throws.
  timeval tv{kIoTimeoutSeconds, 0};
  if (::setsockopt(sock.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) fail_errno(errno);
  if (::setsockopt(sock.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) fail_errno(errno);

  send_all(sock.fd(), head);
  send_all(sock.fd(), body_bytes);

  std::string received;
  char buf[8192];
  while (true) {
    ssize_t n = ::recv(sock.fd(), buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    received.append(buf, static_cast<size_t>(n));
  }

  LocalAnswer answer = read_local_answer(received);
  return map_account_response(answer.status, url, answer.body);
}

Json local_account_request(HostContext& host, const std::string& method, const std::string& url,
                           const std::optional<Json>& body,
                           const std::optional<std::string>& token) {
  // Captures copies, so the task owns its strings wherever the runtime runs it.
  auto exchange = [method, url, body, token] {
    return send_local_http_request(method, url, body, token);
  };
  if (!host.runtime) return exchange();
  try {
    return host.runtime->run_blocking(exchange);
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw AppError::message(std::string("the request task failed: ") + e.what());
  }
}

}  // namespace qv::account
