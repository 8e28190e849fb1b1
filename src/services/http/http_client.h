// The host's HTTP client: one request at a time per call, streamed to the
// caller as it arrives, cancellable from any thread. Used by the pages' HTTP
// facility and by the host's own requests (the account service).
//
// Redirects are followed, compressed bodies are decoded, and there is no overall
// time limit (a model may answer for minutes); only making the connection is
// bounded, so an unreachable address fails promptly.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent as given, in order. A request without "Content-Type" gets none.
  std::vector<Header> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{15000};
  // Redirects followed before the request fails; 0 answers the redirect itself.
  long max_redirects = 20;
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  // In the order received. When the body was decoded, its encoding and length
  // headers are left out (they described the bytes on the wire).
  std::vector<Header> headers;
  // The address that answered, after redirects.
  std::string url;
};

class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    InvalidRequest,  // the request itself cannot be sent (bad header, bad URL)
    Connect,         // the connection could not be made (refused, DNS, TLS, time-out)
    Transfer,        // the connection broke after it was made
    Cancelled,       // cancelled by the caller
  };
  HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Cancels a running request from any thread. Cancelling before the request
// starts makes it fail at once; cancelling after it ended does nothing.
class CancelToken {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend class Transfer;
  mutable std::mutex mu_;
  bool cancelled_ = false;
  void* wake_ = nullptr;  // the running transfer's multi handle
};

struct StreamCallbacks {
  // Called once, when the final response's head has arrived (before any chunk).
  std::function<void(const ResponseHead&)> on_head;
  // Called for every piece of the decoded body, as it arrives.
  std::function<void(std::string_view)> on_chunk;
};

// Performs the request on the calling thread, which it blocks until the body
// has ended. Throws HttpError. Exceptions thrown by a callback cancel the
// request and are passed on.
void perform(const Request& request, const StreamCallbacks& callbacks,
             const std::shared_ptr<CancelToken>& cancel = nullptr);

struct Response {
  ResponseHead head;
  std::string body;
};

// The whole response at once.
Response fetch(const Request& request, const std::shared_ptr<CancelToken>& cancel = nullptr);

// The usual reason phrase of a status code ("OK", "Not Found"), or "".
std::string canonical_reason(long status);

}  // namespace qv::http
