// DevicePort: a character device behind the printer channel, kept open and raw for the run.
#include "host/printer/PrinterPorts.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "PrinterFixtures.h"
#include "devices/PrinterChannel.h"
#include "fakes/ExpectRaises.h"
#include "host/os/Signals.h"

namespace {

using runtime::ErrorNumber;
using namespace std::chrono_literals;
using fixtures::OpenDescriptorsOn;

TEST(DevicePortTest, CharacterDeviceTakesEverythingAndStaysOpenForTheRun) {
  // Counted before the port exists, because the test run itself may have its input or output on
  // /dev/null; the checks below look for one descriptor more, then for the same number again.
  const int before = OpenDescriptorsOn("/dev/null");
  auto port = host::MakePrinterPort("/dev/null");
  devices::PrinterChannel channel(*port);
  channel.PrintLine(std::string(200, 'x') + "\f\x1a\r\n");
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_EQ(channel.Column(), 0);
  channel.EndOfJob();  // the end of a copy leaves a device open
  EXPECT_EQ(OpenDescriptorsOn("/dev/null"), before + 1);
  channel.PrintLine("second copy");
  channel.Close();
  EXPECT_EQ(OpenDescriptorsOn("/dev/null"), before);
}

// Linux's /dev/full opens normally and fails each write with ENOSPC, so it is the write that
// raises OutOfPaper. The channel still counts as open afterwards and is closed like any other.
TEST(DevicePortTest, FullDeviceIsOutOfPaperAtTheFirstByte) {
  auto port = host::MakePrinterPort("/dev/full");
  devices::PrinterChannel channel(*port);
  ExpectRaises(ErrorNumber::OutOfPaper, channel.PrintLine("x"));
  EXPECT_TRUE(channel.IsOpen());
  channel.Close();
}

class PtyTest : public ::testing::Test {
 protected:
  // The fixture keeps its own slave_ open throughout: the terminal then outlives the port's close,
  // and its settings can be read through slave_ and compared with before_, taken here before a
  // port touches them.
  void SetUp() override {
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slaveName_ = name;
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
  }

  std::string ReadMaster() {
    std::string got;
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    // Ends once 100 ms pass with nothing new, so a caller needs no byte count; a read that fails
    // or gives nothing ends it too.
    while (::poll(&ready, 1, 100) > 0) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master_ = -1, slave_ = -1;
  std::string slaveName_;
  termios before_{};
};

TEST_F(PtyTest, TerminalDeviceIsRawWhileOpenAndPutBackAfter) {
  auto port = host::MakePrinterPort(slaveName_.c_str());
  devices::PrinterChannel channel(*port);
  // In cooked mode the LF alone would come out as CR LF and the tab might be expanded.
  channel.PrintText("a\nb\tc\x7f\xb0");
  channel.PrintLine("");
  termios during{};
  ASSERT_EQ(::tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(ReadMaster(), "a\nb\tc\x7f\xb0\r\n");

  channel.Close();
  termios after{};
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
}

TEST_F(PtyTest, DeviceNobodyReadsIsNotReadyAfterTheTimeout) {
  auto port = host::MakePrinterPort(slaveName_.c_str(), 200ms);
  devices::PrinterChannel channel(*port);
  const std::string line(79, 'x');
  auto start = std::chrono::steady_clock::now();
  // Fill the terminal's buffers until a byte waits its timeout.
  ExpectRaises(ErrorNumber::DeviceTimeout, for (;;) channel.PrintLine(line));
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound holds however fast the buffers filled, since the last byte alone waits the
  // full 200 ms.
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  channel.Close();
}

TEST_F(PtyTest, TerminationEndsTheWaitForTheDevice) {
  // In a child process of its own: the handlers and the pending end are process-wide.
  auto waitForTermination = [this] {
    // Made before the thread starts, so that the thread inherits SIGTERM as blocked and the signal
    // is left for the port's wait to take.
    host::SignalHandlers handlers;
    auto port = host::MakePrinterPort(slaveName_.c_str(), 10s);
    devices::PrinterChannel channel(*port);
    std::thread terminator([] {
      std::this_thread::sleep_for(300ms);
      ::kill(::getpid(), SIGTERM);
    });
    auto start = std::chrono::steady_clock::now();
    int status = 1;
    try {
      for (;;) channel.PrintLine(std::string(79, 'x'));
    } catch (const runtime::ProgramEnd& end) {
      // The signal comes after 300 ms and the port's own timeout is 10 s, so an end within 3 s did
      // not wait for that timeout; a ProgramEnd of another kind leaves status at 1.
      bool prompt = std::chrono::steady_clock::now() - start < 3s;
      if (end.Kind() == runtime::EndKind::Signal && end.ExitStatus() == 128 + SIGTERM && prompt) status = 0;
    }
    terminator.join();
    channel.Close();
    std::_Exit(status);
  };
  EXPECT_EXIT(waitForTermination(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
