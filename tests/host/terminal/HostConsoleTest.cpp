// HostConsole in a pseudo-terminal: raw mode taken and given back, the viewport at the shell's
// cursor, a terminal too small refused, and the terminal put back after a signal or a crash.
#include "host/terminal/HostConsole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "console/TextScreen.h"
#include "fakes/VtermScreen.h"
#include "runtime/ProgramEnd.h"

namespace host {
namespace {

// Shows one character at the screen's top left through a screen model, as the program does.
void WriteAtTop(HostConsole& console, char character) {
  console::TextScreen screen(console.Display(), nullptr, 1, 1);
  screen.PutGlyph(static_cast<std::uint8_t>(character));
  screen.Flush();
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct PtyResult {
  int status = -1;
  std::string report;  // what the child wrote to its report pipe
  std::size_t outputBytes = 0;
  std::string output;  // all the child wrote to the terminal
  bool cursorVisible = true;
  std::string row[60];
  bool modesKept = false;  // the slave's termios after the child equal those before it
};

// Runs `child` in a pty of the given size behind a libvterm terminal. `shellText` is on the
// terminal before the child starts; `answerReports` lets the terminal answer ESC [ 6 n; `typed` is
// sent to the child as soon as it runs; `signal` is sent once the child has drawn something.
PtyResult RunInPty(int rows, int columns, std::function<std::string()> child,
                   std::string_view shellText = "", bool answerReports = true,
                   std::string_view typed = "", int signal = 0) {
  PtyResult result;
  fakes::VtermScreen terminal(rows, columns);
  terminal.Feed(shellText);

  int reportPipe[2], goPipe[2];
  EXPECT_EQ(pipe(reportPipe), 0);
  EXPECT_EQ(pipe(goPipe), 0);
  int master = -1;
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    close(reportPipe[0]);
    close(goPipe[1]);
    char go;
    if (read(goPipe[0], &go, 1) != 1) _exit(90);
    setenv("TERM", "xterm-256color", 1);
    std::string report = child();
    [[maybe_unused]] auto written = write(reportPipe[1], report.data(), report.size());
    _exit(0);
  }
  close(reportPipe[1]);
  close(goPipe[0]);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios before{};
  tcgetattr(slave, &before);
  if (answerReports) {
    terminal.OnAnswer([master](std::string_view bytes) {
      [[maybe_unused]] auto written = write(master, bytes.data(), bytes.size());
    });
  }
  if (!typed.empty()) {
    [[maybe_unused]] auto written = write(master, typed.data(), typed.size());
  }
  [[maybe_unused]] auto started = write(goPipe[1], "g", 1);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool signalled = signal == 0;
  for (;;) {
    pollfd fds{master, POLLIN, 0};
    if (poll(&fds, 1, 20) > 0) {
      char buffer[4096];
      ssize_t count = read(master, buffer, sizeof buffer);
      if (count <= 0) break;  // the child's side closed
      terminal.Feed(std::string_view(buffer, static_cast<size_t>(count)));
      result.outputBytes += static_cast<std::size_t>(count);
      result.output.append(buffer, static_cast<std::size_t>(count));
    } else if (result.status == -1) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) result.status = status;
      if (result.status != -1) break;
    }
    if (!signalled && result.outputBytes > 0) {
      kill(pid, signal);
      signalled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the child did not end";
      break;
    }
  }
  if (result.status == -1) waitpid(pid, &result.status, 0);
  termios after{};
  tcgetattr(slave, &after);
  result.modesKept = SameModes(before, after);
  char buffer[512];
  ssize_t count;
  while ((count = read(reportPipe[0], buffer, sizeof buffer)) > 0)
    result.report.append(buffer, static_cast<std::size_t>(count));
  for (int r = 0; r < rows && r < 60; ++r) result.row[r] = terminal.RowText(r + 1);
  result.cursorVisible = terminal.cursorVisible;
  close(slave);
  close(master);
  close(reportPipe[0]);
  close(goPipe[1]);
  return result;
}

std::string Describe(const HostConsole& console) {
  auto start = console.StartCursor();
  return std::to_string(start.row) + "," + std::to_string(start.column);
}

TEST(HostConsole, TakesRawModeAndPutsEverythingBack) {
  auto result = RunInPty(25, 80, [] {
    int flagsBefore = fcntl(0, F_GETFL);
    std::string report;
    {
      HostConsole console;
      termios during{};
      tcgetattr(0, &during);
      report += (during.c_lflag & (ICANON | ECHO | ISIG)) == 0 ? "raw " : "cooked ";
      console::TextScreen screen(console.Display(), nullptr, 1, 1);
      screen.PutGlyph('A');
      screen.SetCursorStyle(console::CursorStyle::Underline);
      screen.Flush();
      console.Restore();
      console.Restore();
    }
    report += fcntl(0, F_GETFL) == flagsBefore ? "flags kept" : "flags changed";
    return report;
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.report, "raw flags kept");
  EXPECT_TRUE(result.modesKept);
  EXPECT_TRUE(result.cursorVisible);
  EXPECT_EQ(result.row[0], "A");
}

TEST(HostConsole, ViewportStartsAtTheShellsCursor) {
  struct Case {
    const char* name;
    int rows;
    std::string shellText;
    bool answer;
    std::string start;
    int drawnRow;  // the terminal row (from 0) where screen row 1 shows
  } cases[] = {
      {"answered, room below", 30, "one\r\ntwo\r\n", true, "1,1", 2},
      {"answered, near the bottom", 30, std::string(19, '\n') + "$ ", true, "15,3", 5},
      {"no answer: the bottom row", 25, "", false, "25,1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = RunInPty(
        c.rows, 80,
        [] {
          HostConsole console;
          WriteAtTop(console, 'T');
          return Describe(console);
        },
        c.shellText, c.answer);
    EXPECT_EQ(result.report, c.start);
    EXPECT_EQ(result.row[c.drawnRow].substr(0, 1), "T");
    if (c.shellText.starts_with("one")) {
      EXPECT_EQ(result.row[0], "one") << "the shell's text above the viewport stays";
    }
  }
}

TEST(HostConsole, KeysTypedBeforeTheCursorReportAreKept) {
  auto result = RunInPty(
      25, 80,
      [] {
        HostConsole console;
        std::string keys;
        for (int i = 0; i < 2; ++i) keys += static_cast<char>(console.Keys().NextKey()->character);
        return keys;
      },
      "", true, "xy");
  EXPECT_EQ(result.report, "xy");
  EXPECT_TRUE(result.modesKept);
}

TEST(HostConsole, RefusesATerminalNarrowerThanEightyColumns) {
  auto result = RunInPty(25, 79, [] {
    try {
      HostConsole console;
    } catch (const runtime::ProgramEnd& end) {
      return end.ConsoleText();
    }
    return std::string("accepted");
  });
  EXPECT_EQ(result.report, "\r\nError during run-time initialization\r\n");
  EXPECT_EQ(result.outputBytes, 0u) << "nothing is sent to the terminal";
  EXPECT_TRUE(result.modesKept);
}

TEST(HostConsole, SignalsEndTheWaitAndTheTerminalIsPutBack) {
  struct Case {
    int signal;
    bool ends;  // through ProgramEnd rather than by the signal itself
  } cases[] = {{SIGTERM, true}, {SIGQUIT, true}, {SIGHUP, true}, {SIGSEGV, false}, {SIGUSR1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    auto result = RunInPty(
        25, 80,
        [] {
          try {
            HostConsole console;
            WriteAtTop(console, 'W');
            console.Keys().NextKey();
          } catch (const runtime::ProgramEnd& end) {
            return std::to_string(end.ExitStatus() - 128);
          }
          return std::string("returned");
        },
        "", true, "", c.signal);
    if (c.ends) {
      EXPECT_EQ(result.report, std::to_string(c.signal));
    } else {
      EXPECT_TRUE(WIFSIGNALED(result.status));
      EXPECT_EQ(WTERMSIG(result.status), c.signal);
    }
    EXPECT_TRUE(result.modesKept);
    EXPECT_TRUE(result.cursorVisible);
  }
}

// On a terminal wider than the screen, inserts confine the terminal to columns 1 to 80 with its
// left and right margins; a crash leaves the shell the whole width again.
TEST(HostConsole, ACrashTurnsTheMarginsOff) {
  auto result = RunInPty(
      60, 200,
      [] {
        HostConsole console;
        console::TextScreen screen(console.Display(), nullptr, 1, 1);
        screen.ClearScreen();  // the program's own cells, which an insert may move
        runtime::Text line;
        for (int i = 0; i < 60; ++i) line += static_cast<char>('a' + i % 26);
        screen.WriteText(line);
        screen.Flush();
        screen.ShiftRun({1, 1}, 60, 1);
        screen.MoveCursor(1, 1);
        screen.WriteText("X");
        screen.Flush();
        raise(SIGSEGV);
        return std::string("returned");
      },
      "", true, "\x1b[?69;2$y");  // the margins' mode: reset, so usable
  const std::size_t on = result.output.rfind("\x1b[?69h");
  ASSERT_NE(on, std::string::npos) << "the insert did not set the margins: " << testing::PrintToString(result.output);
  EXPECT_NE(result.output.find("\x1b[?69l", on), std::string::npos);
  EXPECT_TRUE(WIFSIGNALED(result.status));
  EXPECT_TRUE(result.modesKept);
}

// A SIGTERM while the console waits for the terminal's cursor report (a terminal that never
// answers): the constructor ends, and what it had set up so far is undone.
TEST(HostConsole, ASignalDuringTheSetUpUndoesWhatWasSetUp) {
  auto result = RunInPty(
      25, 80,
      [] {
        try {
          HostConsole console;
        } catch (const runtime::ProgramEnd& end) {
          return std::to_string(end.ExitStatus());
        }
        return std::string("set up");
      },
      "", false, "", SIGTERM);
  EXPECT_EQ(result.report, std::to_string(128 + SIGTERM));
  EXPECT_TRUE(result.modesKept);
  EXPECT_TRUE(result.cursorVisible);
}

}  // namespace
}  // namespace host
