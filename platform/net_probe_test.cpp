#include "platform/net_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// A loopback TCP socket on an ephemeral port; listening or merely bound
// (nobody accepts on a bound socket, so a connect is refused).
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listening) ::listen(fd_, 4);
  }
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(NetworkProbe, CheckConnectsToTheHostAndPortOfTheAddress) {
  LoopbackPort open(true);
  LoopbackPort closed(false);
  ASSERT_NE(open.port(), 0);
  ASSERT_NE(closed.port(), 0);
  const std::string openPort = std::to_string(open.port());
  const std::string closedPort = std::to_string(closed.port());
  struct Case {
    std::string url;
    int expected;
  };
  const Case cases[] = {
      // Only the connect counts: the scheme, path and query are not used.
      {"https://127.0.0.1:" + openPort + "/check?x=1", 0},
      {"http://user:pw@127.0.0.1:" + openPort, 0},
      {"127.0.0.1:" + openPort, 0},  // no scheme
      {"https://127.0.0.1:" + closedPort + "/", ECONNREFUSED},
      {"https://:443/", EINVAL},
      {"http://127.0.0.1:99999/", EINVAL},
      {"", EINVAL},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::Check(c.url), c.expected) << c.url;
}

TEST(NetworkProbe, FakeReplacesEitherHalfUntilCleared) {
  std::string asked;
  plat::SetNetworkProbeForTest({[] { return false; }, [&](const std::string& url) {
                                  asked = url;
                                  return ETIMEDOUT;
                                }});
  EXPECT_FALSE(plat::IsConnected());
  EXPECT_EQ(plat::Check("https://example.test/"), ETIMEDOUT);
  EXPECT_EQ(asked, "https://example.test/");

  plat::SetNetworkProbeForTest({[] { return true; }, {}});
  EXPECT_TRUE(plat::IsConnected());
  EXPECT_EQ(plat::Check(""), EINVAL);  // the real half again

  plat::SetNetworkProbeForTest({});
  plat::IsConnected();  // the real interfaces: any answer, no crash
}

}  // namespace
