// TerminalKeys on a terminal and on a pipe: the same keys, the escape wait included, read from the
// descriptor it is given, with none opened of its own.
#include "host/terminal/TerminalKeys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/KeyNames.h"
#include "host/os/Descriptor.h"

namespace host {
namespace {

using console::ExtendedKey;
using console::Key;
using fakes::KeyNames;

// The two ends: the one keys are written to, and the one TerminalKeys reads.
struct Line {
  Descriptor writer, reader;
};

Line Pipe() {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  return {Descriptor(fds[1]), Descriptor(fds[0])};
}

Line RawPty() {
  int master = -1, slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  return {Descriptor(master), Descriptor(slave)};
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(TerminalKeys, GivesTheKeysTyped) {
  const struct {
    const char* name;
    Line (*make)();
  } lines[] = {{"terminal", RawPty}, {"pipe", Pipe}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    Line ends = line.make();
    const int before = OpenDescriptors();
    TerminalKeys keys(ends.reader.Get(), KeyDecoder());
    EXPECT_EQ(OpenDescriptors(), before);
    // Keys typed in one go, then one at a time, then a lone Esc: the Esc key once its wait is over.
    ASSERT_TRUE(WriteAll(ends.writer.Get(), "ab\x1b[A"));
    std::vector<Key> got;
    for (int i = 0; i < 3; ++i) got.push_back(keys.NextKey().value());
    for (const char* typed : {"c", "\r", "\x1b"}) {
      ASSERT_TRUE(WriteAll(ends.writer.Get(), typed));
      got.push_back(keys.NextKey().value());
    }
    EXPECT_EQ(KeyNames(got), KeyNames({Key::Char('a'), Key::Char('b'), Key::Ext(ExtendedKey::Up),
                                       Key::Char('c'), Key::Char(13), Key::Char(27)}));
    EXPECT_FALSE(keys.KeyWaiting());
  }
}

}  // namespace
}  // namespace host
