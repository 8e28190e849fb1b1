/*
 * Performs one blocking HTTP request through libcurl and passes the response on as it arrives.
 * perform builds a Transfer, whose run method checks the headers, sets up the handles and loops
 * until curl finishes, a callback fails or the token is cancelled. Inside that loop curl calls
 * on_header and on_write, which gather the head, announce it once ahead of the body, and forward
 * the chunks. Exceptions thrown there are parked in failure_ for run to rethrow. CancelToken links
 * run to other threads under its own mutex, and fetch collects everything into one Response.
 */
#include "services/http/http_client.h"

#include "services/http/curl_api.h"

#include <cctype>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "common/text.h"

namespace qv::http {
namespace {

// Line ends are stripped only at the back, which is enough for header lines: "\r\n" alone becomes
// empty, and header_line takes that as the end of the head.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Names compare without regard to ASCII case and the first match wins. value may be null when only
// presence matters, and is left untouched when nothing matches.
bool header_find(const std::vector<Header>& headers, std::string_view name, std::string* value) {
  for (const Header& h : headers) {
    if (ascii_iequals(h.name, name)) {
      if (value) *value = h.value;
      return true;
    }
  }
  return false;
}

// The characters HTTP allows in a header name, so a space or a colon is refused. The parameter is
// unsigned because isalnum is undefined for negative values.
bool is_token_char(unsigned char c) {
  static const std::string_view extra = "!#$%&'*+-.^_`|~";
  return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// A header that could smuggle a second header or request line is refused.
void check_header(const Header& h) {
  if (h.name.empty()) throw HttpError(HttpError::Kind::InvalidRequest, "invalid HTTP header name");
  for (unsigned char c : h.name) {
    if (!is_token_char(c))
      throw HttpError(HttpError::Kind::InvalidRequest, "invalid HTTP header name: " + h.name);
  }
  for (unsigned char c : h.value) {
    // CR and LF would start a new line in the request. A NUL would cut the value short, because
    // the line goes to curl as a C string.
    if (c == '\r' || c == '\n' || c == '\0')
      throw HttpError(HttpError::Kind::InvalidRequest, "invalid HTTP header value for " + h.name);
  }
}

// Lets a unique_ptr free a header list through the function table loaded at run time.
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};

}  // namespace

// Stands in for the reason phrase when the status line has none, as with HTTP/2, which does not
// send one.
std::string canonical_reason(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

void CancelToken::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  // The wake-up happens under the lock, so run cannot clear wake_ and destroy the multi handle in
  // the middle of it. With no transfer registered, only the flag is set, and a later run finds it.
  if (wake_) curl().multi_wakeup(static_cast<CURLM*>(wake_));
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

// One transfer: an easy handle driven by its own multi handle, so that a
// cancellation can wake the waiting thread at once.
class Transfer {
 public:
  // Request and callbacks are held by reference and must outlive run(); the token is shared.
  Transfer(const Request& req, const StreamCallbacks& cb, std::shared_ptr<CancelToken> cancel)
      : req_(req), cb_(cb), cancel_(std::move(cancel)) {}

  void run() {
    curl();  // loaded and initialised before the first handle is made
    // Refusing a bad header before any handle exists leaves nothing to release.
    for (const Header& h : req_.headers) check_header(h);

    CURL* easy = curl().easy_init();
    CURLM* multi = curl().multi_init();
    if (!easy || !multi) {
      if (easy) curl().easy_cleanup(easy);
      if (multi) curl().multi_cleanup(multi);
      throw HttpError(HttpError::Kind::InvalidRequest, "cannot create an HTTP client");
    }
    easy_ = easy;
    // curl keeps only the pointer to this list, so it has to live as long as the easy handle does.
    std::unique_ptr<curl_slist, SlistDeleter> headers(build_headers());
    configure(easy, headers.get());
    curl().multi_add_handle(multi, easy);

    bool cancelled_early = false;
    if (cancel_) {
      std::lock_guard lock(cancel_->mu_);
      // The flag is read and the handle registered under one lock. A cancel that comes earlier is
      // seen here, and one that comes later finds wake_ set, so none falls in between.
      cancelled_early = cancel_->cancelled_;
      cancel_->wake_ = multi;
    }

    CURLcode result = CURLE_OK;
    if (!cancelled_early) {
      int running = 1;
      while (true) {
        CURLMcode mc = curl().multi_perform(multi, &running);
        if (mc != CURLM_OK) {
          // A failure of the multi handle itself has no CURLcode of its own; this one falls
          // through to a Transfer error in error_for.
          result = CURLE_FAILED_INIT;
          break;
        }
        // Checked before the finished case, so a throwing callback or a cancellation ends the loop
        // at once.
        if (failure_ || is_cancelled()) break;
        if (running == 0) {
          int left = 0;
          // The result of a transfer is only available as a message; this multi handle carries a
          // single transfer, so at most one DONE message turns up.
          while (CURLMsg* msg = curl().multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
          }
          break;
        }
        // Returns on socket activity, on multi_wakeup from cancel(), or after a second at the
        // latest. A wake-up sent just before the call is not lost: it makes this poll return
        // immediately.
        curl().multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
    }

    if (cancel_) {
      std::lock_guard lock(cancel_->mu_);
      // Cleared under the lock before the multi handle is destroyed, so that a late cancel()
      // cannot wake a handle that is gone.
      cancel_->wake_ = nullptr;
    }
    curl().multi_remove_handle(multi, easy);
    curl().easy_cleanup(easy);
    curl().multi_cleanup(multi);

    // The order decides what the caller sees. A callback that returns 0 also makes curl report a
    // write error, so the stored exception and the cancellation are looked at before result. A
    // cancel arriving just after the last byte still gives Cancelled.
    if (failure_) std::rethrow_exception(failure_);
    if (cancelled_early || is_cancelled())
      throw HttpError(HttpError::Kind::Cancelled, "request cancelled");
    if (result != CURLE_OK) throw error_for(result);
    emit_head();  // an empty body still has a head
  }

 private:
  bool is_cancelled() const { return cancel_ && cancel_->cancelled(); }

  // Turns the request's headers into a curl list, for example "Accept: text/html", which the
  // caller then owns. If a line cannot be added, the part built so far is freed here.
  curl_slist* build_headers() {
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
      // A failed append returns null and leaves the old list intact, so list is replaced only
      // after the check; otherwise the catch block could not free it.
      curl_slist* next = curl().slist_append(list, line.c_str());
      if (!next) throw HttpError(HttpError::Kind::InvalidRequest, "out of memory");
      list = next;
    };
    try {
      for (const Header& h : req_.headers) {
        // "Name:" would remove the header; "Name;" sends it with an empty value.
        append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
      }
      // Nothing the caller did not ask for: no implicit form type, no 100-continue.
      if (!header_find(req_.headers, "Content-Type", nullptr)) append("Content-Type:");
      if (!header_find(req_.headers, "Expect", nullptr)) append("Expect:");
    } catch (...) {
      curl().slist_free_all(list);
      throw;
    }
    return list;
  }

  void configure(CURL* easy, curl_slist* headers) {
    curl().easy_setopt(easy, CURLOPT_URL, req_.url.c_str());
    curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for timeouts, which is not sound in a program with several
    // threads.
    curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf_);
    curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(req_.connect_timeout.count()));
    // Zero sets no limit on the whole transfer, so a long streamed response is not cut off; only
    // connecting is timed.
    curl().easy_setopt(easy, CURLOPT_TIMEOUT, 0L);
    curl().easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    // Without this, a proxy's "200" reply to CONNECT would reach header_line, pass as the final
    // head and hide the real response.
    curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // At 0 curl's default of not following stays in place, and a 3xx response is delivered as it
    // is.
    if (req_.max_redirects > 0) {
      curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl().easy_setopt(easy, CURLOPT_MAXREDIRS, req_.max_redirects);
    }
    curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);

    const std::string& m = req_.method;
    if (m.empty() || m == "GET") {
      curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      // This replaces only the verb. A PUT with a body still goes through the POST fields below,
      // while a DELETE without one sends no body at all.
      if (m != "POST") curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m.c_str());
      if (m == "POST" || !req_.body.empty()) {
        // The explicit size lets the body hold NUL bytes. curl does not copy what POSTFIELDS
        // points to, so the request's body must stay unchanged until the transfer ends.
        curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(req_.body.size()));
        curl().easy_setopt(easy, CURLOPT_POSTFIELDS, req_.body.data());
      }
    }
  }

  static size_t on_header(char* data, size_t size, size_t n, void* self_ptr) {
    auto* self = static_cast<Transfer*>(self_ptr);
    const std::string_view line(data, size * n);
    try {
      self->header_line(line);
    } catch (...) {
      // An exception must not unwind through curl's C code. It is stored, and returning 0 makes
      // curl abort the transfer.
      self->failure_ = std::current_exception();
      return 0;
    }
    return size * n;
  }

  void header_line(std::string_view line) {
    // Lines arriving after the head was announced are ignored, so the caller's copy and head_ stay
    // the same.
    if (head_sent_) return;  // trailers
    if (line.substr(0, 5) == "HTTP/") {
      // Each status line starts a new response, so whatever an interim 1xx or a followed redirect
      // left behind is dropped, flags included.
      head_ = ResponseHead{};
      decoded_ = false;
      location_ = false;
      const std::string_view rest =
          line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
      // "HTTP/1.1 404 Not Found" gives 404 and "Not Found". "HTTP/2 200" has no text after the
      // code, so the text becomes "OK". A line without a space gives status 0.
      head_.status = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
      head_.status_text = std::string(trim(rest.size() > 3 ? rest.substr(3) : std::string_view()));
      if (head_.status_text.empty()) head_.status_text = canonical_reason(head_.status);
      return;
    }
    const std::string_view t = trim(line);
    if (t.empty()) {
      if (is_final_head()) emit_head();
      return;
    }
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) return;
    Header h{std::string(trim(t.substr(0, colon))), std::string(trim(t.substr(colon + 1)))};
    if (ascii_iequals(h.name, "Location")) location_ = true;
    if (ascii_iequals(h.name, "Content-Encoding") && !ascii_iequals(h.value, "identity"))
      decoded_ = true;
    head_.headers.push_back(std::move(h));
  }

  // Whether curl keeps this response (rather than following it or waiting for
  // the real one). When in doubt the head is announced with the first body
  // bytes or at the end.
  bool is_final_head() const {
    if (head_.status < 200) return false;
    // With redirects allowed, a 302 with a Location is not final, but a 304 without one is. With
    // max_redirects at 0 both are.
    if (head_.status >= 300 && head_.status < 400 && location_ && req_.max_redirects > 0)
      return false;
    return true;
  }

  void emit_head() {
    if (head_sent_) return;
    // Set before the callback runs, so a callback that throws is not called a second time.
    head_sent_ = true;
    char* url = nullptr;
    if (easy_ &&
        curl().easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK &&
        url)
      head_.url = url;
    else
      head_.url = req_.url;
    // These two headers describe the encoded bytes on the wire; next to a decoded body they would
    // give the wrong format and length.
    if (decoded_) {
      std::erase_if(head_.headers, [](const Header& h) {
        return ascii_iequals(h.name, "Content-Encoding") || ascii_iequals(h.name, "Content-Length");
      });
    }
    if (cb_.on_head) cb_.on_head(head_);
  }

  static size_t on_write(char* data, size_t size, size_t n, void* self_ptr) {
    auto* self = static_cast<Transfer*>(self_ptr);
    // Returning less than the offered size makes curl stop; run then reports the cancellation and
    // not a write error.
    if (self->is_cancelled()) return 0;
    try {
      self->emit_head();
      // The view points into curl's buffer and holds only during this call, so a callback that
      // needs the bytes later must copy them.
      if (self->cb_.on_chunk) self->cb_.on_chunk(std::string_view(data, size * n));
    } catch (...) {
      self->failure_ = std::current_exception();
      return 0;
    }
    return size * n;
  }

  // Picks the error kind by how far the exchange got. A timeout before the head was announced is a
  // Connect error, the same timeout halfway through the body is Transfer, and a bad URL is
  // InvalidRequest.
  HttpError error_for(CURLcode code) const {
    const std::string detail = errbuf_[0] ? std::string(errbuf_) : curl().easy_strerror(code);
    switch (code) {
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError(HttpError::Kind::InvalidRequest,
                         "invalid URL (" + req_.url + "): " + detail);
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
        if (!head_sent_)
          return HttpError(HttpError::Kind::Connect,
                           "error sending request for url (" + req_.url + "): " + detail);
        break;
      default:
        break;
    }
    if (!head_sent_)
      return HttpError(HttpError::Kind::Transfer,
                       "error sending request for url (" + req_.url + "): " + detail);
    return HttpError(HttpError::Kind::Transfer,
                     "error reading response body from url (" + req_.url + "): " + detail);
  }

  const Request& req_;
  const StreamCallbacks& cb_;
  std::shared_ptr<CancelToken> cancel_;
  void* easy_ = nullptr;
  // curl writes its message here while the transfer runs; it stays empty when curl has nothing to
  // add, and error_for then uses the generic text for the code.
  char errbuf_[CURL_ERROR_SIZE] = {};
  ResponseHead head_;
  bool head_sent_ = false;
  bool decoded_ = false;
  bool location_ = false;
  // The exception of a callback, carried across curl's C frames; it also stops the loop in run.
  std::exception_ptr failure_;
};

void perform(const Request& request, const StreamCallbacks& callbacks,
             const std::shared_ptr<CancelToken>& cancel) {
  Transfer(request, callbacks, cancel).run();
}

Response fetch(const Request& request, const std::shared_ptr<CancelToken>& cancel) {
  Response out;
  StreamCallbacks cb;
  // Capturing out by reference works because perform returns only when the transfer is over. If it
  // throws, the partial body is discarded with out.
  cb.on_head = [&out](const ResponseHead& head) { out.head = head; };
  cb.on_chunk = [&out](std::string_view chunk) { out.body.append(chunk); };
  perform(request, cb, cancel);
  return out;
}

}  // namespace qv::http
