// The test helpers' hold of an X client (the window manager's Pause): a
// client held still never leaves the server grabbed, whether the stop fell
// inside its grab or the grab was still on its way to the server. Every
// wait on the server is bounded, so a hold that leaves it grabbed fails the
// test instead of hanging the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/test_xserver.h"

namespace {

using plat::testing::XClientPause;
using plat::testing::XvfbServer;
using PauseTestClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Far above any answer of a server that is not held grabbed.
constexpr milliseconds kAnswerBound{10000};

// Whether the server answers a question on `c` within `bound`; never waits longer.
bool ServerAnswersWithin(xcb_connection_t* c, milliseconds bound) {
  const unsigned seq = xcb_get_input_focus(c).sequence;
  xcb_flush(c);
  const auto deadline = PauseTestClock::now() + bound;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c, seq, &reply, &error)) {
      const bool answered = reply != nullptr;
      std::free(reply);
      std::free(error);
      return answered;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - PauseTestClock::now());
    if (left.count() <= 0 || xcb_connection_has_error(c)) {
      xcb_discard_reply(c, seq);
      return false;
    }
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
  }
}

bool PollUntilTrue(const std::function<bool()>& done, milliseconds bound) {
  const auto deadline = PauseTestClock::now() + bound;
  while (!done()) {
    if (PauseTestClock::now() >= deadline) return false;
    ::poll(nullptr, 0, 10);
  }
  return true;
}

template <class Request>
std::string RequestBytes(const Request& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

std::string GrabServerBytes(bool grab) {
  xcb_grab_server_request_t r{};
  r.major_opcode = grab ? XCB_GRAB_SERVER : XCB_UNGRAB_SERVER;
  r.length = 1;
  return RequestBytes(r);
}

// A stand-in for a window manager that grabs the server: a child of the
// test sending prepared requests straight into a connection the test
// opened for it (the child of a threaded process may make system calls
// only). It runs its steps over and over, and says on a pipe each time it
// has sent a step that grabs.
class GrabbingStandIn {
 public:
  struct Step {
    std::string bytes;
    milliseconds then;  // negative: for ever
    bool grabs;
  };

  explicit GrabbingStandIn(const std::string& display) : m_conn(xcb_connect(display.c_str(), nullptr)) {}
  ~GrabbingStandIn() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);  // stopped or not
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    // Its grab ends with the connection, which the child shared.
    xcb_disconnect(m_conn);
    for (int fd : {m_said[0], m_said[1], m_go[0], m_go[1]})
      if (fd >= 0) ::close(fd);
  }
  GrabbingStandIn(const GrabbingStandIn&) = delete;
  GrabbingStandIn& operator=(const GrabbingStandIn&) = delete;

  bool Ok() const { return !xcb_connection_has_error(m_conn); }
  // Before Start only: the child takes the connection over.
  xcb_connection_t* Conn() const { return m_conn; }
  pid_t Pid() const { return m_pid; }

  // The child waits for Go before its first step.
  bool Start(std::vector<Step> steps) {
    xcb_flush(m_conn);
    if (::pipe2(m_said, O_CLOEXEC) != 0 || ::pipe2(m_go, O_CLOEXEC) != 0) return false;
    ::fcntl(m_said[0], F_SETFL, O_NONBLOCK);
    m_steps = std::move(steps);
    const int fd = xcb_get_file_descriptor(m_conn);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      char go = 0;
      while (::read(m_go[0], &go, 1) < 0 && errno == EINTR) {
      }
      for (;;) {
        for (const Step& step : m_steps) {
          for (size_t sent = 0; sent < step.bytes.size();) {
            const ssize_t n = ::write(fd, step.bytes.data() + sent, step.bytes.size() - sent);
            if (n > 0) sent += static_cast<size_t>(n);
            else if (errno == EAGAIN) {
              pollfd p{fd, POLLOUT, 0};
              ::poll(&p, 1, -1);
            } else if (errno != EINTR) ::_exit(1);
          }
          if (step.grabs) (void)!::write(m_said[1], "g", 1);
          if (step.then.count() < 0)
            for (;;) ::pause();
          timespec left{static_cast<time_t>(step.then.count() / 1000), static_cast<long>(step.then.count() % 1000) * 1000000};
          while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
          }
        }
      }
    }
    return m_pid > 0;
  }

  void Go() { (void)!::write(m_go[1], "g", 1); }

  // Drops what it has said so far.
  void Forget() {
    char buf[256];
    while (::read(m_said[0], buf, sizeof buf) > 0) {
    }
  }

  // Until it has said it sent a grab (since Forget).
  bool AwaitGrabSent(milliseconds bound) {
    pollfd p{m_said[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(bound.count())) <= 0) return false;
    Forget();
    return true;
  }

  bool Stopped() const {
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T';
  }

 private:
  xcb_connection_t* m_conn;
  pid_t m_pid = -1;
  int m_said[2] = {-1, -1};
  int m_go[2] = {-1, -1};
  std::vector<Step> m_steps;
};

class XClientPauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(640, 480)) << "Xvfb did not start";
    own = xcb_connect(server.DisplayName().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(own));
  }
  void TearDown() override { xcb_disconnect(own); }

  // While it is held, the server keeps answering this side, and once the
  // hold has settled the client is stopped.
  void HeldWithoutTheServer(const GrabbingStandIn& client, milliseconds hold) {
    const auto until = PauseTestClock::now() + hold;
    do {
      ASSERT_TRUE(ServerAnswersWithin(own, kAnswerBound)) << "the server stayed grabbed by the client held still";
      ::poll(nullptr, 0, 20);
    } while (PauseTestClock::now() < until);
    EXPECT_TRUE(PollUntilTrue([&] { return client.Stopped(); }, kAnswerBound)) << "the client is not held still";
  }

  XvfbServer server;
  xcb_connection_t* own = nullptr;
};

// A client that holds the server grabbed most of the time (80 ms of every
// 100) is stopped right after it has sent a grab, round after round: the
// stop falls inside the grab, and the hold lets it go until it releases
// the grab and stops it outside.
TEST_F(XClientPauseTest, AClientStoppedInsideItsGrabIsLetGoUntilItReleasesIt) {
  GrabbingStandIn client(server.DisplayName());
  ASSERT_TRUE(client.Ok());
  ASSERT_TRUE(client.Start({{GrabServerBytes(true), milliseconds(80), true},
                            {GrabServerBytes(false), milliseconds(20), false}}));
  XClientPause held(server.DisplayName(), client.Pid());
  client.Go();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    client.Forget();  // stopped right after a grab it sends now
    ASSERT_TRUE(client.AwaitGrabSent(kAnswerBound));
    ASSERT_TRUE(held.Pause());
    ASSERT_NO_FATAL_FAILURE(HeldWithoutTheServer(client, milliseconds(300)));
    held.Resume();
    EXPECT_TRUE(ServerAnswersWithin(own, kAnswerBound));
  }
  EXPECT_GT(held.LetGoByPause() + held.LetGoByWatchdog(), 0) << "no stop fell inside a grab";
}

// A grab the client sent behind a second or so of work for the server
// reaches the server only after the hold began: the watchdog finds the
// server silent, lets the client go until it releases the grab and holds
// it still again.
TEST_F(XClientPauseTest, AGrabSentBeforeTheStopThatComesLaterIsLetGoByTheWatchdog) {
  GrabbingStandIn client(server.DisplayName());
  ASSERT_TRUE(client.Ok());
  xcb_connection_t* c = client.Conn();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  constexpr uint16_t kSide = 2048;
  const xcb_pixmap_t from = xcb_generate_id(c), to = xcb_generate_id(c);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, from, screen->root, kSide, kSide);
  xcb_create_pixmap(c, screen->root_depth, to, screen->root, kSide, kSide);
  xcb_create_gc(c, gc, to, 0, nullptr);
  // As many copies between the two as keep the server busy about 1.5 s,
  // measured here.
  ASSERT_TRUE(ServerAnswersWithin(c, kAnswerBound));
  constexpr int kMeasured = 10;
  const auto start = PauseTestClock::now();
  for (int i = 0; i < kMeasured; ++i) xcb_copy_area(c, from, to, gc, 0, 0, 0, 0, kSide, kSide);
  ASSERT_TRUE(ServerAnswersWithin(c, kAnswerBound));
  const long long each = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(PauseTestClock::now() - start).count() / kMeasured);
  xcb_copy_area_request_t copy{};
  copy.major_opcode = XCB_COPY_AREA;
  copy.length = sizeof copy / 4;
  copy.src_drawable = from;
  copy.dst_drawable = to;
  copy.gc = gc;
  copy.width = copy.height = kSide;
  std::string workThenGrab;
  for (long long i = std::clamp<long long>(1500000 / each, 20, 20000); i > 0; --i) workThenGrab += RequestBytes(copy);
  workThenGrab += GrabServerBytes(true);
  // Held still right after it sent them, while the server works through
  // the copies; the grab it would release a second later comes meanwhile.
  ASSERT_TRUE(client.Start({{workThenGrab, milliseconds(1000), true}, {GrabServerBytes(false), milliseconds(-1), false}}));
  XClientPause held(server.DisplayName(), client.Pid());
  client.Go();
  ASSERT_TRUE(client.AwaitGrabSent(kAnswerBound));
  ASSERT_TRUE(held.Pause());
  const auto deadline = PauseTestClock::now() + std::chrono::seconds(60);
  while (held.LetGoByWatchdog() == 0 && PauseTestClock::now() < deadline) {
    ASSERT_TRUE(ServerAnswersWithin(own, kAnswerBound)) << "the server stayed grabbed by the client held still";
    ::poll(nullptr, 0, 20);
  }
  EXPECT_EQ(held.LetGoByPause(), 0) << "the grab came before the hold";
  EXPECT_EQ(held.LetGoByWatchdog(), 1);
  HeldWithoutTheServer(client, milliseconds(300));
  held.Resume();
}

}  // namespace
