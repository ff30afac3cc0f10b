// SpoolerChild: the child process, the pipe it answers on, and the wait for its answer.
//
// Every request to the spooler runs in a child process of its own. The library's calls wait as
// long as the spooler makes them (a named-destination look-up falls back to a request that can
// wait a minute on a hung spooler) and no signal of ours cuts them short; a child can be given up
// at once. So a SIGTERM, SIGHUP or SIGQUIT ends the wait for the spooler at once, and so does the
// end of its time. The child is killed and the request left unfinished: a job is one Print-Job
// request, which the spooler takes only once its last byte has arrived, so a job is submitted
// whole or not at all.
#include "host/printer/SpoolerChild.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "host/os/Descriptor.h"
#include "host/os/ParentDeath.h"
#include "host/os/Pipes.h"
#include "host/os/Signals.h"
#include "host/os/Wait.h"

namespace host {

namespace {

// A child process that is killed and reaped unless it has been waited for.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True when the child ended by itself with status 0.
  bool Succeeded() {
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return reaped > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_;
};

// The pipe the child answers on, each end closed by its owner.
using AnswerPipe = PipeEnds;

// In the child: asks and answers, then leaves at once, for the terminal, the files and the exit
// of the program are the parent's. It dies with the parent where the system can have it so.
[[noreturn]] void AnswerInChild(pid_t parent, AnswerPipe& pipe,
                                const std::function<std::string()>& request) {
  pipe.readEnd.Close();
  DieWithParent();
  if (::getppid() != parent) ::_exit(1);  // the parent went before the line above
  int status = 1;
  try {
    if (WriteAll(pipe.writeEnd.Get(), request())) status = 0;
  } catch (...) {
  }
  ::_exit(status);
}

// Everything the child writes until it closes its end, or nothing when the deadline passes first.
std::optional<std::string> ReadAnswer(const Descriptor& answer, WaitClock::time_point deadline) {
  std::string bytes;
  for (;;) {
    // SIGTERM, SIGHUP and SIGQUIT end the program from inside the wait; the child is killed.
    if (!WaitUntilReady(answer.Get(), POLLIN, deadline)) return std::nullopt;
    char buffer[4096];
    ssize_t n = ::read(answer.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> RunInChild(std::chrono::milliseconds timeout,
                                      const std::function<std::string()>& request) {
  ThrowIfTerminationPending();
  std::optional<AnswerPipe> pipe = OpenPipe();
  if (!pipe) return std::nullopt;
  const pid_t parent = ::getpid();
  // Outside a wait the program's signals are held back, so none of its handlers runs in the child.
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) AnswerInChild(parent, *pipe, request);
  ChildProcess child(pid);
  // The child's end is the child's alone, so that its exit ends the answer.
  pipe->writeEnd.Close();
  std::optional<std::string> bytes = ReadAnswer(pipe->readEnd, WaitClock::now() + timeout);
  if (!bytes || !child.Succeeded()) return std::nullopt;
  return bytes;
}

}  // namespace host
