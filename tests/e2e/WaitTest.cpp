// Waits that depend on someone else: a definition read from a pipe, a FIFO or the terminal itself.
// A signal that ends the program ends any of them at once, with the terminal put back; SIGINT and
// Ctrl-C keep their meaning; a FIFO waits for a writer that comes late.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace e2e {
namespace {

// The start of a definition: the title and part of the first label, with no line end after it.
constexpr const char* kPartial = "STALLED\r\nNa";

// Where the definition comes from, held by the test so that it stalls until the test says.
class Source {
 public:
  enum class Kind { StalledPipe, FifoWithoutWriter, FifoWithStalledWriter, OwnTerminal };

  Source(Kind kind, const Workspace& workspace) : kind_(kind), fifo_(workspace.Path() / "STALL.FIF") {
    switch (kind) {
      case Kind::StalledPipe: {
        // The read end is inherited by the program and named as /dev/fd/N; the write end stays here.
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        fcntl(fds[0], F_SETFD, 0);
        readEnd_ = fds[0];
        writer_ = fds[1];
        Write(kPartial);
        struct stat status {};
        fstat(readEnd_, &status);
        pipeName_ = "pipe:[" + std::to_string(status.st_ino) + "]";
        break;
      }
      case Kind::FifoWithoutWriter:
        EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        break;
      case Kind::FifoWithStalledWriter:
        EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        // Open for both ends, so that the open does not wait and the FIFO always has a writer.
        writer_ = open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        Write(kPartial);
        break;
      case Kind::OwnTerminal:
        break;
    }
  }
  ~Source() {
    for (int fd : {readEnd_, writer_}) {
      if (fd >= 0) close(fd);
    }
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  std::string Argument() const {
    switch (kind_) {
      case Kind::StalledPipe: return "/dev/fd/" + std::to_string(readEnd_);
      case Kind::OwnTerminal: return "/dev/tty";
      default: return fifo_.filename().string();
    }
  }

  // The program has opened the source, so it reads from it or waits for it.
  bool OpenedBy(pid_t pid) const {
    switch (kind_) {
      case Kind::StalledPipe: return OpenCount(pid, pipeName_) >= 2;  // inherited, and opened
      case Kind::OwnTerminal: return HasOpen(pid, "/dev/tty");
      default: return HasOpen(pid, fifo_);
    }
  }

  void Write(const std::string& bytes) const {
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    close(writer_);
    writer_ = -1;
  }

 private:
  Kind kind_;
  std::filesystem::path fifo_;
  std::string pipeName_;
  int readEnd_ = -1;
  int writer_ = -1;
};

using Kind = Source::Kind;

struct Started {
  Workspace workspace;
  std::unique_ptr<Source> source;
  std::unique_ptr<VirtualTerminal> vt;
};

// The program started on the source and waiting in its read (or its open).
void StartReading(Started& run, Kind kind) {
  run.source = std::make_unique<Source>(kind, run.workspace);
  run.vt = std::make_unique<VirtualTerminal>(run.workspace.Options({run.source->Argument()}));
  ASSERT_TRUE(run.vt->WaitForText(kReading, 3s, 1)) << run.vt->ScreenText();
  ASSERT_TRUE(Eventually([&] { return run.source->OpenedBy(run.vt->ProgramPid()); }, 3s))
      << "the program did not open " << run.source->Argument();
}

TEST(Wait, SignalsThatEndTheProgramEndEveryReadOfTheDefinition) {
  const struct {
    const char* name;
    Kind kind;
  } sources[] = {
      {"a stalled pipe", Kind::StalledPipe},
      {"a FIFO without a writer", Kind::FifoWithoutWriter},
      {"a FIFO with a stalled writer", Kind::FifoWithStalledWriter},
      {"the terminal itself", Kind::OwnTerminal},
  };
  struct Case {
    const char* source;
    Kind kind;
    int signal;
  };
  std::vector<Case> cases;
  for (const auto& source : sources) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) cases.push_back({source.name, source.kind, signal});
  }
  ForEachSideBySide(cases, [](const Case& c) {
    SCOPED_TRACE(std::string(c.source) + ", " + strsignal(c.signal));
    Started run;
    StartReading(run, c.kind);
    VirtualTerminal& vt = *run.vt;
    auto sent = std::chrono::steady_clock::now();
    vt.Kill(c.signal);
    std::optional<int> status = vt.WaitForExit(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    EXPECT_EQ(status, 128 + c.signal) << vt.ScreenText();
    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
    EXPECT_EQ(vt.StatusFlagsNow(), vt.StatusFlagsAtStart());
    EXPECT_TRUE(vt.CursorVisible());
  });
}

// A SIGINT from outside is a break that waits for the next entry, even while the definition
// stalls; a Ctrl-C typed into the terminal the definition is read from breaks off that read.
TEST(Wait, BreaksDuringTheReadKeepTheirMeaning) {
  {
    SCOPED_TRACE("SIGINT while a pipe stalls");
    Started run;
    StartReading(run, Kind::StalledPipe);
    VirtualTerminal& vt = *run.vt;
    vt.Kill(SIGINT);
    EXPECT_FALSE(vt.WaitForExit(300ms).has_value()) << "the break ended the read";
    run.source->Write("me\r\n");
    run.source->CloseWriter();
    ASSERT_TRUE(vt.WaitForText("*Break*", 3s)) << vt.ScreenText();
    EXPECT_EQ(vt.RowText(6), FieldRow("Name") + "*Break*");
    ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
    EXPECT_EQ(vt.WaitForExit(), 130);
  }
  {
    SCOPED_TRACE("Ctrl-C typed into the definition");
    Started run;
    StartReading(run, Kind::OwnTerminal);
    VirtualTerminal& vt = *run.vt;
    vt.SendKeys("TITLE\r");
    vt.SendKeys(keys::kCtrlC);
    ASSERT_TRUE(vt.WaitForText("*Break*", 3s)) << vt.ScreenText();
    ASSERT_TRUE(AnswerKeyPrompt(vt)) << vt.ScreenText();
    EXPECT_EQ(vt.WaitForExit(), 130);
    EXPECT_EQ(TermiosDifference(vt.TermiosAtStart(), vt.TermiosNow()), "");
  }
}

TEST(Wait, AFifoWhoseWriterComesLateLoads) {
  Workspace workspace;
  std::filesystem::path fifo = workspace.Path() / "LATE.FIF";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  VirtualTerminal vt(workspace.Options({"late.fif"}));
  ASSERT_TRUE(Eventually([&] { return HasOpen(vt.ProgramPid(), fifo); }, 3s)) << vt.ScreenText();
  std::this_thread::sleep_for(300ms);
  int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::string form = DefinitionFile({"LATE", "Late label"});
  ASSERT_EQ(write(writer, form.data(), form.size()), static_cast<ssize_t>(form.size()));
  close(writer);
  ASSERT_TRUE(WaitForField(vt, 6, "Late label")) << vt.ScreenText();
  vt.Kill(SIGTERM);
  EXPECT_EQ(vt.WaitForExit(), 128 + SIGTERM);
}

}  // namespace
}  // namespace e2e
