/*
 * Tests the HTTP client against a loopback server whose handlers write raw response bytes, so a
 * test decides exactly what the client receives. fetch returns the whole response, while perform
 * passes the head and body pieces to callbacks as they arrive; server.requests() then shows what
 * was really sent. In the streaming tests the server thread and the callbacks wait for each other,
 * so a client that held data back could not finish normally. Failures arrive as HttpError and are
 * told apart by their kind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "http/loopback_server.h"
#include "services/http/http_client.h"
#include "support/wait.h"

namespace qv::http {
namespace {

using qv::test::Connection;
using qv::test::LoopbackServer;
using qv::test::ServerRequest;
using namespace std::chrono_literals;

// A latch the server thread waits on until the test lets it go on.
class Gate {
 public:
  void open() {
    // The flag stays set, so a wait that begins after open returns at once, and opening again for
    // a later chunk does no harm.
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // The predicate covers spurious wakeups; the result is false if the limit passes with the gate
    // still closed.
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The size is written in hex: the 11 bytes of "data: one\n\n" get the prefix "b\r\n". Empty data
// would yield "0\r\n\r\n", which ends the whole body.
std::string chunk(const std::string& data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

TEST(HttpClient, PassesMethodHeadersAndBodyUntouched) {
  LoopbackServer server([](const ServerRequest&, Connection& c) {
    c.write(
        "HTTP/1.1 201 Created Here\r\nX-Reply: one\r\nX-Reply: two\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\nok");
  });
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    Request req;
    req.method = method;
    req.url = server.url("/echo?q=1");
    req.headers = {
        {"Content-Type", "application/json"}, {"Authorization", "Bearer secret"}, {"X-Empty", ""}};
    req.body = R"({"model":"m","messages":[]})";
    Response res = fetch(req);
    EXPECT_EQ(res.head.status, 201);
    EXPECT_EQ(res.head.status_text, "Created Here");
    EXPECT_EQ(res.head.url, req.url);
    EXPECT_EQ(res.body, "ok");
    std::vector<Header> replies;
    for (const Header& h : res.head.headers)
      if (h.name == "X-Reply") replies.push_back(h);
    // Repeated headers must stay separate and in order, not be merged or overwritten.
    EXPECT_EQ(replies, (std::vector<Header>{{"X-Reply", "one"}, {"X-Reply", "two"}}));

    ServerRequest got = server.requests().back();
    EXPECT_EQ(got.method, method);
    EXPECT_EQ(got.target, "/echo?q=1");
    EXPECT_EQ(got.body, req.body);
    EXPECT_EQ(got.header("Content-Type"), "application/json");
    // Compared without printing: credentials never appear in test output.
    EXPECT_TRUE(got.header("Authorization") == "Bearer secret");
    // libcurl drops a header given as a name and a colon with no value, so an empty one needs a
    // special form to be sent at all.
    EXPECT_TRUE(got.has_header("X-Empty"));
    // libcurl can add "Expect: 100-continue" on its own, which a plain server like this would not
    // answer.
    EXPECT_FALSE(got.has_header("Expect"));
  }
}

TEST(HttpClient, SendsNoContentTypeThatWasNotAsked) {
  LoopbackServer server([](const ServerRequest&, Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  Request req;
  req.method = "POST";
  req.url = server.url("/");
  req.body = "plain";
  fetch(req);
  // libcurl labels a POST body as form data unless told otherwise, so the client has to suppress
  // that default.
  EXPECT_FALSE(server.requests().back().has_header("Content-Type"));
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalAddress) {
  LoopbackServer server([](const ServerRequest& r, Connection& c) {
    if (r.target == "/old") {
      c.write(
          "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n");
    } else {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nnew");
    }
  });
  Request req;
  req.url = server.url("/old");
  Response res = fetch(req);
  EXPECT_EQ(res.head.status, 200);
  // The Location was only a path; the reported address is the full URL it resolves to.
  EXPECT_EQ(res.head.url, server.url("/new"));
  EXPECT_EQ(res.body, "new");

  // With no redirects allowed, the 302 itself is returned as an ordinary response, not thrown as
  // an error.
  req.max_redirects = 0;
  res = fetch(req);
  EXPECT_EQ(res.head.status, 302);
  EXPECT_EQ(res.head.url, server.url("/old"));
}

TEST(HttpClient, DecodesCompressedBodies) {
  static const unsigned char gz[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x03, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0x48, 0xaf,
                                     0xca, 0x2c, 0x50, 0x28, 0xcf, 0x2f, 0xca, 0x49, 0x01,
                                     0x00, 0x6b, 0x7d, 0xe8, 0xb7, 0x10, 0x00, 0x00, 0x00};
  LoopbackServer server([](const ServerRequest&, Connection& c) {
    // The compressed bytes contain zeros, so the string is built with an explicit length; a plain
    // C string would end at the first one.
    c.write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
            std::to_string(sizeof gz) + "\r\nConnection: close\r\n\r\n" +
            std::string(reinterpret_cast<const char*>(gz), sizeof gz));
  });
  Request req;
  req.url = server.url("/");
  Response res = fetch(req);
  EXPECT_EQ(res.body, "hello gzip world");
  // Both headers describe the compressed body, so they would be wrong next to the decoded one.
  for (const Header& h : res.head.headers) {
    EXPECT_NE(h.name, "Content-Encoding");
    EXPECT_NE(h.name, "Content-Length");
  }
  // The request set no such header, so the client must have offered the encodings itself.
  EXPECT_NE(server.requests().back().header("Accept-Encoding"), "");
}

TEST(HttpClient, DeliversTheHeadAndEachChunkBeforeTheServerFinishes) {
  // Declared before the server, so they are destroyed after it and its handler can still use them.
  Gate head_seen, first_seen;
  LoopbackServer server([&](const ServerRequest&, Connection& c) {
    c.write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    // No body byte is sent until on_head has run, and the second chunk waits for the first to
    // arrive. The two therefore cannot be merged into one callback. The waits are bounded, so the
    // handler gives up if the client delivers nothing.
    if (!head_seen.wait(test::kPatience)) return;
    c.write(chunk("data: one\n\n"));
    if (!first_seen.wait(test::kPatience)) return;
    c.write(chunk("data: two\n\n") + "0\r\n\r\n");
  });
  std::vector<std::string> chunks;
  StreamCallbacks cb;
  cb.on_head = [&](const ResponseHead& head) {
    EXPECT_EQ(head.status, 200);
    head_seen.open();
  };
  cb.on_chunk = [&](std::string_view data) {
    chunks.emplace_back(data);
    first_seen.open();
  };
  Request req;
  req.url = server.url("/stream");
  perform(req, cb);  // would block forever if the chunks were held back
  EXPECT_EQ(chunks, (std::vector<std::string>{"data: one\n\n", "data: two\n\n"}));
}

TEST(HttpClient, CancelStopsTheTransferAndClosesTheConnection) {
  // The server holds the connection open for two minutes: only the cancel
  // ends the transfer sooner.
  std::promise<bool> closed;
  LoopbackServer server([&](const ServerRequest&, Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
            chunk("data: one\n\n"));
    // A promise can be set only once, so this handler must run a single time: the request with the
    // early token below must never get here.
    closed.set_value(c.wait_closed(120000));
  });
  // Shared ownership keeps the token alive for the detached thread, even if that thread outlasts
  // the test body.
  auto token = std::make_shared<CancelToken>();
  StreamCallbacks cb;
  // Cancelled from another thread while the transfer waits for more.
  cb.on_chunk = [&](std::string_view) { std::thread([token] { token->cancel(); }).detach(); };
  Request req;
  req.url = server.url("/stream");
  const auto start = std::chrono::steady_clock::now();
  try {
    perform(req, cb, token);
    FAIL() << "expected a cancellation";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Cancelled);
  }
  // Stopped on the cancel, long before the server would give up on the connection
  // (the bound leaves room for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, test::kPatience);
  // Blocks until the handler reports, and is true only if the client really closed its side and
  // did not just stop reading.
  EXPECT_TRUE(closed.get_future().get());

  // A token cancelled beforehand stops the request before it is sent.
  auto early = std::make_shared<CancelToken>();
  early->cancel();
  // An unchanged count shows that the second request never reached the server.
  const size_t before = server.requests().size();
  EXPECT_THROW(perform(req, cb, early), HttpError);
  EXPECT_EQ(server.requests().size(), before);
}

TEST(HttpClient, UnreachableAddressFailsPromptlyAsAConnectionError) {
  int port;
  {
    // Starting a server and destroying it yields a port that was free a moment ago, so the
    // connection is refused at once.
    LoopbackServer probe([](const ServerRequest&, Connection&) {});
    port = probe.port();
  }  // closed: nothing listens there now
  Request req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/models";
  req.headers = {{"Authorization", "Bearer sk-never-shown"}};
  try {
    fetch(req);
    FAIL() << "expected a connection error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Connect);
    // The message names the URL to help find the problem, but must not repeat the credentials from
    // the headers.
    EXPECT_NE(std::string(e.what()).find(req.url), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("sk-never-shown"), std::string::npos);
  }
}

TEST(HttpClient, RefusesHeadersThatWouldSmuggleLines) {
  // The cases are a line break in the value, a space in the name, an empty name and a zero byte in
  // the value. The last needs its explicit length of 3, or the string would stop after "a".
  for (const Header& bad : {Header{"X-A", "v\r\nX-Injected: 1"}, Header{"Bad Name", "v"},
                            Header{"", "v"}, Header{"X-B", std::string("a\0b", 3)}}) {
    Request req;
    req.url = "http://127.0.0.1:9/";
    req.headers = {bad};
    try {
      fetch(req);
      FAIL() << bad.name;
    } catch (const HttpError& e) {
      // This test starts no server, so a Connect error here would mean that the header passed the
      // check and a connection was tried.
      EXPECT_EQ(e.kind(), HttpError::Kind::InvalidRequest) << bad.name;
    }
  }
}

}  // namespace
}  // namespace qv::http
