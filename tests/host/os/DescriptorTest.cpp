// Descriptor and WriteAll: a descriptor is closed exactly once by whoever owns it last; WriteAll
// delivers everything or says it could not.
#include "host/os/Descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>


namespace host {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Descriptor, TheLastOwnerClosesItOnce) {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    Descriptor first(fd);
    Descriptor second(std::move(first));
    EXPECT_FALSE(first.Valid());
    Descriptor third;
    third = std::move(second);
    EXPECT_EQ(third.Get(), fd);
    EXPECT_TRUE(IsOpen(fd)) << "moving hands the descriptor on without closing it";
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(WriteAll, DeliversEverythingThroughANonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  Descriptor readEnd(fds[0]), writeEnd(fds[1]);
  fcntl(writeEnd.Get(), F_SETFL, O_NONBLOCK);
  // Four times the pipe's buffer: the writer meets EAGAIN and must wait for the reader.
  std::string bytes(256 * 1024, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    ssize_t count;
    while ((count = read(readEnd.Get(), buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(count));
    }
  });
  EXPECT_TRUE(WriteAll(writeEnd.Get(), bytes));
  writeEnd.Close();
  reader.join();
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, SaysSoWhenTheReaderHasGone) {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  Descriptor writeEnd(fds[1]);
  EXPECT_FALSE(WriteAll(writeEnd.Get(), "lost"));
  EXPECT_TRUE(WriteAll(writeEnd.Get(), "")) << "nothing to write is no failure";
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace host
