// Window handles and messages between real processes (the msg_peer fixture), the copy-data
// record and the named mutex.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/common/send_copy_data.h"
#include "platform/base/errors.h"
#include "platform/os/messages.h"
#include "platform/os/named_mutex.h"
#include "platform/os/runtime_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

namespace wd::os {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using Clock = std::chrono::steady_clock;

const std::string kPeer = std::string(WD_FIXTURE_DIR) + "/msg_peer";
// The limit of sends that the other process answers: it bounds only a hang.
constexpr auto kAnswer = 60s;

// Every test gets its own runtime folder, so endpoints and locks never meet a running copy.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(runtime_.Path().empty());
    g_setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), TRUE);
  }

  // Starts `msg_peer serve` and reads its handle.
  Handle StartPeer(ChildProcess& peer) {
    EXPECT_TRUE(peer.Started()) << peer.Error();
    const auto line = peer.ReadLine();
    if (!line || line->rfind("handle ", 0) != 0) {
      ADD_FAILURE() << "peer did not report a handle";
      return 0;
    }
    return std::stoi(line->substr(7));
  }

  test::TempDir runtime_;
};

TEST_F(MessagesTest, CopyDataRecordTravelsInTheMessage) {
  const uint8_t bytes[] = {1, 2, 0, 3};
  const Message m = MakeCopyDataMessage(2, 74, bytes);
  const auto view = AsCopyData(m);
  ASSERT_TRUE(view);
  EXPECT_EQ(m.msg, WM_COPYDATA);
  EXPECT_EQ(m.wParam, 2);
  EXPECT_EQ(view->dwData, 74u);
  EXPECT_EQ(std::vector<uint8_t>(view->data.begin(), view->data.end()),
            std::vector<uint8_t>(bytes, bytes + 4));
  EXPECT_FALSE(AsCopyData(Message{WM_CLOSE, 0, 0, {}}));
}

TEST_F(MessagesTest, SendToOwnEndpointRunsTheHandlerOnTheOwningThread) {
  std::thread::id handlerThread;
  auto endpoint = MessageEndpoint::Create([&](const Message& m) {
    handlerThread = std::this_thread::get_id();
    return m.wParam * 2;
  });
  EXPECT_GT(endpoint->GetHandle(), 0);
  EXPECT_EQ(SendMessage(endpoint->GetHandle(), Message{1000, 21, 0, {}}), 42);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

TEST_F(MessagesTest, PostedMessagesWaitForTheMainLoopAndKeepTheirOrder) {
  std::vector<int64_t> seen;
  auto endpoint = MessageEndpoint::Create([&](const Message& m) {
    seen.push_back(m.wParam);
    return 0;
  });
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(PostMessage(endpoint->GetHandle(), Message{1003, i, 0, {}}));
  EXPECT_TRUE(seen.empty());
  const auto deadline = Clock::now() + 5s;
  while (seen.size() < 5 && Clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(MessagesTest, AFailingHandlerAnswersZeroAndTheEndpointGoesOn) {
  auto endpoint = MessageEndpoint::Create([](const Message& m) -> int64_t {
    if (m.wParam == 0) throw base::Error("boom");
    return m.wParam;
  });
  EXPECT_EQ(SendMessage(endpoint->GetHandle(), Message{1000, 0, 0, {}}), 0);
  EXPECT_EQ(SendMessage(endpoint->GetHandle(), Message{1000, 7, 0, {}}), 7);
}

TEST_F(MessagesTest, IsWindowOnlyForLiveEndpoints) {
  auto endpoint = MessageEndpoint::Create([](const Message&) { return 0; });
  const Handle handle = endpoint->GetHandle();
  EXPECT_TRUE(IsWindow(handle));
  endpoint.reset();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(SendMessage(handle, Message{1000, 1, 1, {}}, 500ms));
  for (Handle bad : {0, -1, 12345}) EXPECT_FALSE(IsWindow(bad)) << bad;
}

TEST_F(MessagesTest, OversizedPayloadIsNotSent) {
  int calls = 0;
  auto endpoint = MessageEndpoint::Create([&](const Message&) { return ++calls; });
  Message big{1000, 0, 0, std::vector<uint8_t>(kMaxMessagePayload + 1)};
  EXPECT_FALSE(SendMessage(endpoint->GetHandle(), big, 1s));
  EXPECT_FALSE(PostMessage(endpoint->GetHandle(), big));
  EXPECT_EQ(calls, 0);
}

TEST_F(MessagesTest, SendPostAndCopyDataToAnotherProcess) {
  ChildProcess peer({kPeer, "serve"});
  const Handle handle = StartPeer(peer);
  ASSERT_GT(handle, 0);

  EXPECT_TRUE(IsWindow(handle));
  EXPECT_EQ(SendMessage(handle, Message{1000, int64_t{1} << 40, -7, {}}, kAnswer),
            (int64_t{1} << 40) - 7);

  const std::string url = "wendrel://open?id=1 中";
  core::SendCopyData(handle, url, 1);
  EXPECT_EQ(peer.ReadLine(), "copydata 1 74 77656e6472656c3a2f2f6f70656e3f69643d3120e4b8ad");
  core::SendCopyData(handle, "", 2);
  EXPECT_EQ(peer.ReadLine(), "copydata 2 74 -");

  EXPECT_TRUE(PostMessage(handle, Message{1003, 5, 0, {}}));
  EXPECT_EQ(peer.ReadLine(), "posted 5");

  EXPECT_EQ(SendMessage(handle, Message{WM_CLOSE, 0, 0, {}}, kAnswer), 0);
  EXPECT_EQ(peer.ReadLine(), "closing");
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(MessagesTest, CopyDataToNoWindowSendsNothing) {
  ChildProcess peer({kPeer, "serve"});
  const Handle handle = StartPeer(peer);
  core::SendCopyData(0, "lost", 1);
  EXPECT_TRUE(PostMessage(handle, Message{1003, 9, 0, {}}));
  EXPECT_EQ(peer.ReadLine(), "posted 9");  // nothing came before the post
}

TEST_F(MessagesTest, AnotherProcessSendsToUs) {
  std::vector<std::string> texts;
  auto endpoint = MessageEndpoint::Create([&](const Message& m) -> int64_t {
    if (auto data = AsCopyData(m)) texts.emplace_back(data->data.begin(), data->data.end());
    return 0;
  });
  ChildProcess sender(
      {kPeer, "copydata", std::to_string(endpoint->GetHandle()), "1", "wendrel://x"});
  EXPECT_TRUE(test::RunUntil([&] { return !texts.empty(); }, 60s));
  EXPECT_EQ(texts, std::vector<std::string>{"wendrel://x"});
  EXPECT_EQ(sender.ReadLine(), "sent");
}

// While the endpoint's thread is busy, what other processes post is held up to a bound in
// bytes: posts past it fail, and once the held ones are handled, posts are taken again.
TEST_F(MessagesTest, HeldPayloadIsBoundedInBytes) {
  // The bound holds four of the largest messages; smaller ones make each post quick.
  constexpr size_t kPayload = kMaxMessagePayload / 16;
  GMainContext* context = g_main_context_new();  // nobody runs it until the test does
  std::vector<int64_t> handled;
  auto endpoint = MessageEndpoint::Create(
      [&](const Message& m) -> int64_t {
        if (m.payload.size() == kPayload) handled.push_back(m.wParam);
        return 0;
      },
      context);
  auto flood = [&](int count) {
    ChildProcess peer({kPeer, "flood", std::to_string(endpoint->GetHandle()), std::to_string(count),
                       std::to_string(kPayload)});
    return peer.ReadLine(60s).value_or("(no line)");
  };
  EXPECT_EQ(flood(80), "flooded 64");
  std::vector<int64_t> expected(64);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int64_t>(i);
  const auto deadline = Clock::now() + 60s;
  while (handled.size() < expected.size() && Clock::now() < deadline)
    g_main_context_iteration(context, FALSE);
  EXPECT_EQ(handled, expected);
  EXPECT_EQ(flood(1), "flooded 1");
  endpoint.reset();
  g_main_context_unref(context);
}

TEST_F(MessagesTest, AWaitingSenderStillAnswersWhatIsSentToIt) {
  ChildProcess peer({kPeer, "serve"});
  const Handle handle = StartPeer(peer);
  auto endpoint = MessageEndpoint::Create([](const Message& m) { return m.wParam + m.lParam; });
  // The peer's handler sends back to us while we wait for its answer.
  EXPECT_EQ(SendMessage(handle, Message{1002, 41, endpoint->GetHandle(), {}}, kAnswer), 43);
}

TEST_F(MessagesTest, APeerThatDoesNotAnswerInTimeFailsTheSend) {
  ChildProcess peer({kPeer, "serve"}, true);
  const Handle handle = StartPeer(peer);
  // The peer's handler holds the answer until it reads a line, far beyond the send's limit.
  EXPECT_FALSE(SendMessage(handle, Message{1001, 600000, 0, {}}, 200ms));
  ASSERT_TRUE(peer.WriteLine("go"));
  // Once its handler is done the peer answers again.
  EXPECT_EQ(SendMessage(handle, Message{1000, 2, 3, {}}, kAnswer), 5);
}

TEST_F(MessagesTest, APeerThatHasGoneAwayFailsAtOnce) {
  ChildProcess peer({kPeer, "serve"});
  const Handle handle = StartPeer(peer);
  ASSERT_EQ(SendMessage(handle, Message{1000, 1, 1, {}}, kAnswer), 2);
  peer.Kill();
  // Waiting out the send's limit would take far longer than the bound.
  const auto start = Clock::now();
  EXPECT_FALSE(SendMessage(handle, Message{1000, 1, 1, {}}, 600s));
  EXPECT_FALSE(PostMessage(handle, Message{1003, 1, 0, {}}));
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_LT(Clock::now() - start, 60s);
}

TEST_F(MessagesTest, ConcurrentSendersAllGetTheirOwnAnswers) {
  ChildProcess peer({kPeer, "serve"});
  const Handle handle = StartPeer(peer);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (SendMessage(handle, Message{1000, t * 1000, i, {}}, kAnswer) != t * 1000 + i) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Connections that send nothing, or half a request, hold up no one: sends, posts and probes
// from others are served at once, also past the number of waiting connections kept.
TEST_F(MessagesTest, SilentConnectionsHoldUpNoOtherSender) {
  ChildProcess peer({kPeer, "serve"});
  const Handle handle = StartPeer(peer);
  ASSERT_GT(handle, 0);
  const std::string socket = RuntimeDir() + "/" + std::to_string(handle);
  ChildProcess silent({kPeer, "silent", socket, "200"});
  ASSERT_EQ(silent.ReadLine(), "holding 200");

  EXPECT_EQ(SendMessage(handle, Message{1000, 2, 3, {}}, 60s), 5);
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_TRUE(PostMessage(handle, Message{1003, 7, 0, {}}));
  EXPECT_EQ(peer.ReadLine(), "posted 7");
  ChildProcess sender({kPeer, "send", std::to_string(handle), "40", "2", "60000"});
  EXPECT_EQ(sender.ReadLine(), "value 42");

  // A message of many pieces still arrives whole beside them.
  std::vector<uint8_t> bytes(200000);
  std::string hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  // Posted: the peer's handler writes the bytes to the pipe this test reads after the post.
  EXPECT_TRUE(PostMessage(handle, MakeCopyDataMessage(3, 74, bytes)));
  EXPECT_EQ(peer.ReadLine(), "copydata 3 74 " + hex);
}

TEST_F(MessagesTest, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::atomic<int> calls{0};
  auto endpoint = MessageEndpoint::Create([&](const Message&) { return ++calls; });
  // Let the other user reach the socket, so only the credential check stands in its way.
  const std::string dir = RuntimeDir();
  const std::string socket = dir + "/" + std::to_string(endpoint->GetHandle());
  ASSERT_EQ(::chmod(runtime_.Path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
  ChildProcess foreign({kPeer, "foreign", socket, "65534"});
  EXPECT_EQ(foreign.ReadLine(), "refused");
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(MessagesTest, NamedMutexIsHeldAcrossProcesses) {
  {
    const NamedMutex first("wendrel");
    EXPECT_FALSE(first.AlreadyExists());
    ChildProcess second({kPeer, "mutex", "wendrel"});
    EXPECT_EQ(second.ReadLine(), "exists");
  }
  ChildProcess third({kPeer, "mutex", "wendrel"});
  EXPECT_EQ(third.ReadLine(), "owned");
  for (const char* bad : {"", "a/b", "..", "."}) EXPECT_THROW(NamedMutex{bad}, base::Error) << bad;
}

TEST_F(MessagesTest, RuntimeFolderIsPrivate) {
  const std::string dir = RuntimeDir();
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(dir, runtime_.Path().string() + "/wendrel");
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  RuntimeDir();
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace wd::os
