/*
 * Sends calls through a Dispatcher and checks what comes back and in what order handlers run. A
 * call names a command and carries a responder; the dispatcher looks the name up in the table,
 * runs the handler and hands the responder a success flag with the value or error text. Promises
 * bring these answers back to the test thread. Synchronous commands must run singly in arrival
 * order, while asynchronous ones overlap. The last test uses a TaskRuntime directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "common/app_error.h"
#include "lib/dispatcher.h"
#include "support/wait.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

struct Reply {
  bool ok = false;
  Json value;
};

// The member order matters: dispatcher_ is built last because it takes host_ and table_, and it is
// destroyed first. Commands are added after it exists, here and inside tests, and calls still find
// them.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    host_.runtime = &runtime_;
    table_.add("echo_command", CommandKind::Sync,
               [](const Args& a, CommandContext&) { return Json(a.text("bookPath")); });
    table_.add("fail_command", CommandKind::Sync, [](const Args&, CommandContext&) -> Json {
      throw AppError::io_errno(2);
    });
    table_.add("nothing_command", CommandKind::Sync,
               [](const Args&, CommandContext&) { return Json(nullptr); });
    // Reads its two keys in a fixed order, so the error for an empty call shows that the first
    // missing key is the one reported.
    table_.add("two_args_command", CommandKind::Sync, [](const Args& a, CommandContext&) {
      a.text("bookPath");
      a.text("noteId");
      return Json(true);
    });
  }

  // Sends one call and waits for its answer. The responder refers to the local promise, so the
  // function must not return before the answer has come; f.get() sees to that.
  Reply call(const std::string& name, const char* args = "{}") {
    std::promise<Reply> p;
    auto f = p.get_future();
    CommandCall c;
    c.name = name;
    c.args = Json::parse(args);
    c.responder = [&p](bool ok, Json v) { p.set_value({ok, std::move(v)}); };
    dispatcher_.dispatch(std::move(c));
    return f.get();
  }

  TaskRuntime runtime_{4};
  HostContext host_;
  CommandTable table_;
  Dispatcher dispatcher_{host_, table_};
};

TEST_F(DispatcherTest, RepliesAndFailures) {
  // The handler doesn't read the key "extra", and its presence is no error.
  Reply r = call("echo_command", R"({"bookPath":"/b","extra":1})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "/b");

  r = call("nothing_command");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());

  // A handler's exception becomes a failed reply with the error's text; errno 2 gives the "No such
  // file" wording.
  r = call("fail_command");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "IO error: No such file or directory (os error 2)");

  r = call("two_args_command", R"({"bookPath":"x"})");
  EXPECT_EQ(r.value,
            "invalid args `noteId` for command `two_args_command`: command two_args_command "
            "missing required key noteId");
  r = call("two_args_command");
  EXPECT_EQ(r.value,
            "invalid args `bookPath` for command `two_args_command`: command two_args_command "
            "missing required key bookPath");
}

TEST_F(DispatcherTest, TextRepliesKeepARecordsDeclaredKeyOrder) {
  // ordered_json keeps insertion order, zeta before alpha. Plain Json would sort the keys, and the
  // text reply would lose the declared order.
  table_.add("record_command", CommandKind::Sync, [](const Args&, CommandContext&) {
    nlohmann::ordered_json r;
    r["zeta"] = 1;
    r["alpha"] = {{"y", true}, {"b", nullptr}};
    return CommandReply::ordered(r);
  });
  auto text_call = [&](const std::string& name) {
    std::promise<std::pair<bool, std::string>> p;
    CommandCall c;
    c.name = name;
    c.text_responder = [&p](bool ok, const std::string& text) { p.set_value({ok, text}); };
    dispatcher_.dispatch(std::move(c));
    return p.get_future().get();
  };
  EXPECT_EQ(text_call("record_command"),
            std::make_pair(true, std::string(R"({"zeta":1,"alpha":{"y":true,"b":null}})")));
  // Generic values and failures as compact text.
  EXPECT_EQ(text_call("fail_command"),
            std::make_pair(false, std::string(R"x("IO error: No such file or directory (os error 2)")x")));
  EXPECT_EQ(text_call("nope"), std::make_pair(false, std::string(R"("Command nope not found")")));
  // The value form of the same reply, for responders that take JSON values.
  EXPECT_EQ(call("record_command").value, Json::parse(R"({"alpha":{"b":null,"y":true},"zeta":1})"));
}

TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  // Near misses of a registered name: other case, a trailing space, a prefix, a longer name and
  // nothing at all. Names must match exactly.
  for (std::string name : {"Echo_command", "echo_command ", "echo", "echo_command_x", ""}) {
    Reply r = call(name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Command " + name + " not found");
  }
  CommandCall c;
  c.name = "nope";
  EXPECT_FALSE(dispatcher_.invoke_handler(std::move(c)));
}

TEST_F(DispatcherTest, SynchronousCallsRunOneAtATimeInArrivalOrder) {
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  table_.add("slow_sync", CommandKind::Sync, [&](const Args& a, CommandContext&) {
    // fetch_add returns the count before adding, so a value other than 0 means another handler is
    // still inside. The short sleep makes such an overlap likely to be seen.
    if (running.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(2ms);
    {
      std::lock_guard lock(mu);
      order.push_back(static_cast<int>(a.whole("n")));
    }
    running.fetch_sub(1);
    return Json(nullptr);
  });
  std::atomic<int> answered{0};
  std::promise<void> all;
  for (int i = 0; i < 20; ++i) {
    CommandCall c;
    c.name = "slow_sync";
    c.args = Json{{"n", i}};
    c.responder = [&](bool, Json) {
      // The twentieth answer releases the waiting test. The calls are sent from one thread, so
      // arrival order is 0 to 19.
      if (++answered == 20) all.set_value();
    };
    dispatcher_.dispatch(std::move(c));
  }
  all.get_future().wait();
  EXPECT_FALSE(overlapped);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST_F(DispatcherTest, AsynchronousCallsOverlapAndBothAnswer) {
  // Each call waits until the other has started: only overlapping tasks finish.
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  table_.add("meet_async", CommandKind::Async, [&](const Args&, CommandContext&) {
    std::unique_lock lock(mu);
    ++started;
    cv.notify_all();
    // Waiting gives up the lock, which lets the second call in. If the calls ran one after the
    // other, the first would time out with started at 1 and answer false.
    bool met = cv.wait_for(lock, test::kPatience, [&] { return started >= 2; });
    return Json(met);
  });
  // call blocks until its reply, so each of the two needs a thread of its own.
  auto first = std::async(std::launch::async, [&] { return call("meet_async"); });
  auto second = std::async(std::launch::async, [&] { return call("meet_async"); });
  EXPECT_EQ(first.get().value, true);
  EXPECT_EQ(second.get().value, true);
}

TEST_F(DispatcherTest, AsyncCommandsAnswerWhileASyncCommandRuns) {
  std::promise<void> release;
  auto released = release.get_future().share();
  table_.add("block_sync", CommandKind::Sync, [&](const Args&, CommandContext&) {
    released.wait();
    return Json(nullptr);
  });
  table_.add("quick_async", CommandKind::Async,
             [](const Args&, CommandContext&) { return Json("quick"); });
  std::promise<Reply> blocked;
  CommandCall c;
  c.name = "block_sync";
  c.responder = [&](bool ok, Json v) { blocked.set_value({ok, v}); };
  dispatcher_.dispatch(std::move(c));
  // The synchronous handler is still held here, since release comes afterwards. If asynchronous
  // commands had to queue behind it, this call would not return.
  EXPECT_EQ(call("quick_async").value, "quick");
  release.set_value();
  EXPECT_TRUE(blocked.get_future().get().ok);
}

TEST(TaskRuntime, RunBlockingReturnsValuesAndPassesExceptions) {
  // Two is far fewer than the sixteen tasks below, which must all be running at once to meet.
  // Blocking work therefore can't be limited to this number.
  TaskRuntime rt(2);
  EXPECT_EQ(rt.run_blocking([] { return 42; }), 42);
  EXPECT_THROW(rt.run_blocking([]() -> int { throw AppError::message("boom"); }), AppError);
  // Many blocking tasks at once each get a thread: they all meet (only
  // tasks that run at the same time can; the first to give up lets the
  // others go at once).
  std::atomic<int> arrived{0};
  std::atomic<bool> gave_up{false};
  std::vector<std::future<bool>> fs;
  for (int i = 0; i < 16; ++i) {
    fs.push_back(std::async(std::launch::async, [&] {
      return rt.run_blocking([&] {
        ++arrived;
        // A task that runs out of patience sets gave_up, so the others stop waiting too and the
        // test fails after one timeout instead of several.
        if (!test::eventually([&] { return arrived == 16 || gave_up; })) gave_up = true;
        return arrived == 16;
      });
    }));
  }
  for (auto& f : fs) EXPECT_TRUE(f.get());
}

}  // namespace
}  // namespace qv
