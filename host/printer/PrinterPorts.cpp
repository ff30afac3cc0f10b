// PrinterPorts: the device or file port, the spooler port and the choice of one by the setting.
#include "host/printer/PrinterPorts.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <linux/major.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if ORBIQUIL_SPOOLER
#include "host/printer/CupsLibrary.h"
#endif
#include "host/charset/Cp437.h"
#include "host/os/Descriptor.h"
#include "host/os/Signals.h"
#include "host/os/Wait.h"
#include "runtime/Text.h"

namespace host {

using devices::PortCondition;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// The device does not take the byte: its status (paper out, a fault) is read again at least
// this often while the byte waits.
constexpr milliseconds kWaitSlice{50};
// A device that says it is ready and still refuses the byte (the parallel-port driver has no
// poll of its own) is asked again after this long rather than in a busy loop.
constexpr milliseconds kRetryPause{10};

// ---- Device files and files that stand in for the printer ----

// True for a parallel printer (lp) or a USB printer (usblp), whose status byte can be read.
bool IsPrinterPortDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  unsigned int devMajor = major(st.st_rdev), devMinor = minor(st.st_rdev);
  return devMajor == LP_MAJOR || (devMajor == USB_CHAR_MAJOR && devMinor < 16);
}

// How a stand-in file refuses to be opened for a copy: a write refused is the file's own
// doing, anything else (gone, a directory, a pipe) leaves no printer.
PortCondition ConditionFromOpenErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return PortCondition::Refused;
    default:
      return PortCondition::NoUnit;
  }
}

// Waits a little, or less when a termination ends the wait.
void WaitFor(milliseconds wait) { Wait(-1, 0, WaitClock::now() + wait); }

// A printer device, kept open for the run; or a regular file standing in for the printer, opened
// by name at the first byte of each copy and held under an exclusive lock until the copy ends, so
// that copies of instances printing at once follow one another whole and a copy after the file
// was rotated or deleted lands in the file that has the name then.
class DevicePort final : public devices::PrinterPort {
 public:
  DevicePort(std::string path, milliseconds sendTimeout)
      : path_(std::move(path)), sendTimeout_(sendTimeout) {}
  ~DevicePort() override { Close(); }
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  bool Open() override {
    if (fd_.Valid() || standIn_) return true;
    Descriptor fd(OpenPath());
    if (!fd.Valid()) return false;

    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISREG(st.st_mode))) return false;
    if (S_ISREG(st.st_mode)) {
      // The first copy goes to this opening; later copies open the name again.
      standIn_ = true;
      fd_ = std::move(fd);
      return true;
    }
    if (IsPrinterPortDevice(st)) {
      // A printer port counts as present when its status can be read.
      int status = 0;
      if (::ioctl(fd.Get(), LPGETSTATUS, &status) == 0) {
        statusReadable_ = true;
      } else if (major(st.st_rdev) == LP_MAJOR) {
        return false;
      }
    }
    if (::isatty(fd.Get())) {
      termios saved{};
      if (::tcgetattr(fd.Get(), &saved) != 0) return false;
      termios raw = saved;
      ::cfmakeraw(&raw);
      if (::tcsetattr(fd.Get(), TCSANOW, &raw) != 0) return false;
      savedTermios_ = saved;
    }
    fd_ = std::move(fd);
    return true;
  }

  PortCondition Send(std::uint8_t byte) override {
    if (standIn_ && !locked_) {
      if (PortCondition ready = StartCopy(); ready != PortCondition::Ok) return ready;
    }
    if (!fd_.Valid()) return PortCondition::NoUnit;
    const auto deadline = steady_clock::now() + sendTimeout_;
    bool saidReady = false;
    for (;;) {
      ssize_t written = ::write(fd_.Get(), &byte, 1);
      if (written == 1) return PortCondition::Ok;
      int error = written < 0 ? errno : EAGAIN;
      if (error == EINTR) {
        ThrowIfTerminationPending();
        continue;
      }
      if (PortCondition status = StatusCondition(); status != PortCondition::Ok) return status;
      if (error != EAGAIN && error != EWOULDBLOCK) return ConditionFromErrno(error);

      auto now = steady_clock::now();
      if (now >= deadline) return PortCondition::NotReady;
      auto wait = std::min(std::chrono::duration_cast<milliseconds>(deadline - now), kWaitSlice);
      if (saidReady) wait = std::min(wait, kRetryPause);
      bool polled = Wait(saidReady ? -1 : fd_.Get(), POLLOUT, WaitClock::now() + wait) == WaitEnd::Ready;
      saidReady = !saidReady && polled;
    }
  }

  // The copy is complete: a stand-in file is unlocked and closed; a device stays open.
  PortCondition EndOfJob() override {
    if (standIn_) CloseFile();
    return PortCondition::Ok;
  }

  void Close() override {
    if (!fd_.Valid()) return;
    if (savedTermios_) ::tcsetattr(fd_.Get(), TCSANOW, &*savedTermios_);
    CloseFile();  // a failure to close at the end is passed over: nothing more can be done
    savedTermios_.reset();
  }

 private:
  // Non-blocking on a descriptor of our own, so that a send can give up after its timeout, a
  // serial line without carrier does not hold the open, and a pipe without a reader is refused.
  static constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_APPEND;
  // The longest pause between two tries for a lock another instance holds.
  static constexpr milliseconds kLockRetryMax{20};

  // A new stand-in file is made only for a path with a slash in it: a bare word ("lp0", a
  // misspelt spooler word) that names no file is no printer rather than a file nobody asked for,
  // unless it named a stand-in file earlier in the run that has since been rotated away. Nor is a
  // regular file made where a device node is missing: the device is simply absent.
  static bool NamesNewFile(const std::string& path) {
    return path.find('/') != std::string::npos && path.rfind("/dev/", 0) != 0;
  }

  int OpenPath() const {
    int fd = ::open(path_.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && (NamesNewFile(path_) || standIn_)) {
      fd = ::open(path_.c_str(), kFlags | O_CREAT, 0644);
    }
    return fd;
  }

  // The first byte of a copy on a stand-in file: the file that has the name now, locked. A lock
  // another instance holds is waited for as a busy printer is; a file system without locks
  // prints without one.
  PortCondition StartCopy() {
    const auto deadline = steady_clock::now() + sendTimeout_;
    milliseconds retry{1};
    for (;;) {
      if (!fd_.Valid()) {
        fd_ = Descriptor(OpenPath());
        if (!fd_.Valid()) return ConditionFromOpenErrno(errno);
        struct stat st {};
        if (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
          CloseFile();
          return PortCondition::NoUnit;
        }
      }
      if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EINTR) {
          ThrowIfTerminationPending();
          continue;
        }
        if (error != EWOULDBLOCK) break;  // no locks here
        auto now = steady_clock::now();
        if (now >= deadline) return PortCondition::NotReady;
        WaitFor(std::min(retry, std::chrono::duration_cast<milliseconds>(deadline - now)));
        retry = std::min(retry * 2, kLockRetryMax);
        continue;
      }
      // While we waited, the file may have been renamed or deleted: the copy goes to the file
      // that has the name now.
      if (NameStillOurs()) break;
      CloseFile();
      if (steady_clock::now() >= deadline) return PortCondition::NotReady;
    }
    locked_ = true;
    return PortCondition::Ok;
  }

  bool NameStillOurs() const {
    struct stat ours {}, named {};
    return ::fstat(fd_.Get(), &ours) == 0 && ::stat(path_.c_str(), &named) == 0 &&
           ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
  }

  void CloseFile() {
    if (!fd_.Valid()) return;
    fd_.Close();  // releases the lock
    locked_ = false;
  }

  PortCondition StatusCondition() const {
    if (!statusReadable_) return PortCondition::Ok;
    int status = 0;
    if (::ioctl(fd_.Get(), LPGETSTATUS, &status) != 0) return PortCondition::Ok;
    return ConditionFromLpStatus(status);
  }

  std::string path_;
  milliseconds sendTimeout_;
  Descriptor fd_;
  bool standIn_ = false;
  // The stand-in file is ours for the copy under way (locked, or on a file system without locks).
  bool locked_ = false;
  bool statusReadable_ = false;
  std::optional<termios> savedTermios_;
};

// ---- The spooler ----

#if ORBIQUIL_SPOOLER

// Every request to the spooler runs in a child process of its own. The library's calls wait as
// long as the spooler makes them (a named-destination look-up falls back to a request that can
// wait a minute on a hung spooler) and no signal of ours cuts them short; a child can be given up
// at once. So a SIGTERM, SIGHUP or SIGQUIT ends the wait for the spooler at once, and so does the
// end of its time. The child is killed and the request left unfinished: a job is one Print-Job
// request, which the spooler takes only once its last byte has arrived, so a job is submitted
// whole or not at all.

// Only called once a spooler port has the library (SpoolerPort::Open).
const CupsLibrary& Cups() { return *LoadCupsLibrary(); }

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

// Runs `request` in a child process and gives what it answers, or nothing when it cannot be
// started, fails, or has not answered within `timeout`. A termination ends the wait at once, and
// one that came before starts no child.
template <typename Request>
std::optional<std::string> AskInChild(milliseconds timeout, Request request) {
  ThrowIfTerminationPending();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t parent = ::getpid();
  // Outside a wait the program's signals are held back, so none of its handlers runs in the child.
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    // The child asks and answers, then leaves at once: the terminal, the files and the exit of
    // the program are the parent's. It dies with the parent.
    ::close(fds[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);  // the parent went before the line above
    int status = 1;
    try {
      WriteAll(fds[1], request());
      status = 0;
    } catch (...) {
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  ChildProcess child(pid);
  Descriptor answer(fds[0]);

  std::string bytes;
  const auto deadline = WaitClock::now() + timeout;
  for (;;) {
    // SIGTERM, SIGHUP and SIGQUIT end the program from inside the wait; the child is killed.
    if (!WaitUntilReady(answer.Get(), POLLIN, deadline)) return std::nullopt;
    char buffer[4096];
    ssize_t n = ::read(answer.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (!child.Succeeded()) return std::nullopt;
  return bytes;
}

// ---- What runs in the child ----

struct HttpClose {
  void operator()(http_t* http) const { Cups().httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// A request that has waited its timeout is abandoned, not retried.
int GiveUp(http_t*, void*) { return 0; }

// A connection of our own with a timeout, so that even a child whose parent has gone does not
// wait for ever.
Connection Connect() {
  const CupsLibrary& cups = Cups();
  Connection http(cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                    cups.cupsEncryption(), 1, static_cast<int>(kSpoolerTimeout.count()),
                                    nullptr));
  if (http) {
    cups.httpSetTimeout(http.get(), static_cast<double>(kSpoolerTimeout.count()) / 1000.0, GiveUp,
                        nullptr);
  }
  return http;
}

// The queue's address and resource, or nothing for a name that cannot be one.
bool QueueUri(const std::string& queue, char (&uri)[HTTP_MAX_URI], std::string& resource) {
  const CupsLibrary& cups = Cups();
  if (cups.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                            cups.ippPort(), "/printers/%s", queue.c_str()) != HTTP_URI_STATUS_OK) {
    return false;
  }
  char scheme[32], user[256], host[256], path[HTTP_MAX_URI];
  int port = 0;
  if (cups.httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                           sizeof host, &port, path, sizeof path) < HTTP_URI_STATUS_OK) {
    return false;
  }
  resource = path;
  return true;
}

ipp_t* NewQueueRequest(ipp_op_t operation, const char* uri) {
  const CupsLibrary& cups = Cups();
  ipp_t* request = cups.ippNewRequest(operation);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                    cups.cupsUser());
  return request;
}

// A plain request first: the named-destination look-up answers a missing queue only after
// looking for it on the network for a second.
bool QueueExists(http_t* http, const std::string& queue) {
  char uri[HTTP_MAX_URI];
  std::string resource;
  if (!QueueUri(queue, uri, resource)) return false;
  ipp_t* request = NewQueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                      "printer-name");
  ipp_t* response = Cups().cupsDoRequest(http, request, resource.c_str());  // frees the request
  bool exists = response != nullptr && Cups().ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  Cups().ippDelete(response);
  return exists;
}

PortCondition ConditionFromIpp(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_GONE:
      return PortCondition::NoUnit;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return PortCondition::Refused;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_BUSY:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_TIMEOUT:
      return PortCondition::NotReady;
    default:
      return PortCondition::Other;
  }
}

// The destination and its options (the queue's defaults, then the user's and the system's
// lpoptions over them), as lp finds them: the queue named, or the user's default destination.
struct Destination {
  std::string queue;
  std::vector<std::pair<std::string, std::string>> options;
};

// Answers, NUL-separated: the queue, then each option's name and value; nothing for no printer.
std::string LookUpDestination(const std::string& setting) {
  Connection http = Connect();
  if (!http) return {};
  // "QUEUE/INSTANCE" names the instance's options, as lp's -d does.
  std::string queue = setting, instance;
  if (auto slash = setting.find('/'); slash != std::string::npos) {
    queue = setting.substr(0, slash);
    instance = setting.substr(slash + 1);
  }
  if (!queue.empty() && !QueueExists(http.get(), queue)) return {};
  cups_dest_t* dest = Cups().cupsGetNamedDest(http.get(), queue.empty() ? nullptr : queue.c_str(),
                                              instance.empty() ? nullptr : instance.c_str());
  if (dest == nullptr) return {};
  std::string answer = dest->name;
  answer += '\0';
  for (int i = 0; i < dest->num_options; ++i) {
    (answer += dest->options[i].name) += '\0';
    (answer += dest->options[i].value) += '\0';
  }
  Cups().cupsFreeDests(1, dest);
  return answer;
}

std::optional<Destination> ParseDestination(const std::string& answer) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start < answer.size();) {
    std::size_t end = answer.find('\0', start);
    if (end == std::string::npos) end = answer.size();
    words.push_back(answer.substr(start, end - start));
    start = end + 1;
  }
  if (words.empty() || words.size() % 2 == 0 || words.front().empty()) return std::nullopt;
  Destination destination{words.front(), {}};
  for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
    destination.options.emplace_back(words[i], words[i + 1]);
  }
  return destination;
}

// The options that shape a text job's page: when none of them is set, the job asks for 12
// characters per inch, at which an 80-column line fits the width of A4 and of Letter paper
// (the filters' own 10 would break it at column 77 on A4).
bool SetsTextLayout(const std::vector<std::pair<std::string, std::string>>& options) {
  for (const auto& [name, value] : options) {
    for (const char* layout : {"cpi", "columns", "page-left", "page-right", "page-top", "page-bottom"}) {
      if (name == layout) return true;
    }
  }
  return false;
}

// Answers the condition as one digit, then the spooler's message when it refused the job.
std::string SubmitJob(const Destination& destination, bool raw, const std::string& data,
                      const char* title) {
  auto answer = [](PortCondition condition, const char* message = "") {
    return std::string(1, static_cast<char>('0' + static_cast<int>(condition))) + message;
  };
  Connection http = Connect();
  if (!http) return answer(PortCondition::NotReady);
  char uri[HTTP_MAX_URI];
  std::string resource;
  if (!QueueUri(destination.queue, uri, resource)) return answer(PortCondition::NoUnit);
  const CupsLibrary& cups = Cups();
  ipp_t* request = NewQueueRequest(IPP_OP_PRINT_JOB, uri);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                    raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT);
  // The destination's options go with the job, as lp sends them.
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : destination.options) {
    count = cups.cupsAddOption(name.c_str(), value.c_str(), count, &options);
  }
  if (!raw && !SetsTextLayout(destination.options)) count = cups.cupsAddOption("cpi", "12", count, &options);
  cups.cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
  cups.cupsFreeOptions(count, options);

  // One request with the document in its body.
  http_status_t sent = cups.cupsSendRequest(http.get(), request, resource.c_str(),
                                            cups.ippLength(request) + data.size());
  if (sent == HTTP_STATUS_CONTINUE) sent = cups.cupsWriteRequestData(http.get(), data.data(), data.size());
  ipp_t* response =
      sent == HTTP_STATUS_CONTINUE ? cups.cupsGetResponse(http.get(), resource.c_str()) : nullptr;
  cups.ippDelete(request);
  if (response == nullptr) {
    // A spooler that stopped answering did not take the job in time.
    if (cups.httpError(http.get()) == ETIMEDOUT) return answer(PortCondition::NotReady);
    ipp_status_t status = cups.cupsLastError();
    return answer(status <= IPP_STATUS_OK_CONFLICTING ? PortCondition::Other : ConditionFromIpp(status),
                  cups.cupsLastErrorString());
  }
  ipp_status_t status = cups.ippGetStatusCode(response);
  cups.ippDelete(response);
  if (status <= IPP_STATUS_OK_CONFLICTING) return answer(PortCondition::Ok);
  return answer(ConditionFromIpp(status), cups.cupsLastErrorString());
}

// ---- The port ----

void ReportOnStandardError(std::string_view what) {
  std::string line = "orbiquil: ";
  line += what;
  line += "\r\n";  // the terminal may still be raw
  WriteAll(STDERR_FILENO, line);
}

class SpoolerPort final : public devices::PrinterPort {
 public:
  // An empty queue is the spooler's default destination. A text job carries the bytes as UTF-8
  // text; a raw job carries them as they are.
  SpoolerPort(std::string queue, bool raw) : queue_(std::move(queue)), raw_(raw) {}
  ~SpoolerPort() override { Close(); }

  bool Open() override {
    if (destination_) return true;
    // Without the spooler's library there is no spooler to print to.
    if (LoadCupsLibrary() == nullptr) return false;
    std::optional<std::string> answer = AskInChild(kSpoolerTimeout, [this] { return LookUpDestination(queue_); });
    if (answer) destination_ = ParseDestination(*answer);
    return destination_.has_value();
  }

  PortCondition Send(std::uint8_t byte) override {
    if (!destination_) return PortCondition::NoUnit;
    try {
      // The line controls keep their meaning on the spooler's page: CR, LF and the form feed
      // that ends the page pass as they are; every other byte is its character.
      if (raw_ || byte == '\r' || byte == '\n' || byte == '\f') {
        job_ += static_cast<char>(byte);
      } else {
        job_ += Cp437ToUtf8(byte);
      }
    } catch (const std::bad_alloc&) {
      return PortCondition::Other;
    }
    return PortCondition::Ok;
  }

  PortCondition EndOfJob() override { return Submit().first; }

  void Close() override {
    if (!destination_) return;
    // The end is under way and can raise nothing more: a job the spooler refuses is told on
    // standard error rather than lost without a word. After SIGTERM, SIGHUP or SIGQUIT the end
    // does not wait for the spooler: a copy broken off then is not submitted.
    try {
      auto [condition, message] = Submit();
      if (condition == PortCondition::NotReady) {
        ReportOnStandardError("print job not submitted: the spooler did not answer");
      } else if (condition != PortCondition::Ok) {
        ReportOnStandardError("print job not accepted by the spooler: " + message);
      }
    } catch (...) {
      // Out of memory, or a termination, at the very end: the job is lost.
    }
    destination_.reset();
  }

 private:
  std::pair<PortCondition, std::string> Submit() {
    if (!destination_ || job_.empty()) return {PortCondition::Ok, {}};
    // Whatever the outcome, these bytes have had their one attempt: nothing is retried.
    std::string data;
    data.swap(job_);
    // A text job ends at its form feed: the line end after it would start a page of its own.
    if (!raw_ && data.size() >= 3 && data.compare(data.size() - 3, 3, "\f\r\n") == 0) {
      data.resize(data.size() - 2);
    }
    std::optional<std::string> answer = AskInChild(
        kSpoolerTimeout, [&] { return SubmitJob(*destination_, raw_, data, kTitle); });
    if (!answer || answer->empty()) return {PortCondition::NotReady, {}};
    int condition = (*answer)[0] - '0';
    if (condition < 0 || condition > static_cast<int>(PortCondition::Other)) return {PortCondition::Other, {}};
    return {static_cast<PortCondition>(condition), answer->substr(1)};
  }

  static constexpr const char* kTitle = "Orbi-Quil form";

  std::string queue_;
  bool raw_;
  std::optional<Destination> destination_;  // set once open
  std::string job_;
};

#else

// Built without the spooler's headers: a spooler is never there, as when none is running.
class SpoolerPort final : public devices::PrinterPort {
 public:
  SpoolerPort(const std::string&, bool) {}
  bool Open() override { return false; }
  PortCondition Send(std::uint8_t) override { return PortCondition::NoUnit; }
  void Close() override {}
};

#endif

// ---- The choice when nothing is set ----

class DefaultPort final : public devices::PrinterPort {
 public:
  explicit DefaultPort(milliseconds sendTimeout) : sendTimeout_(sendTimeout) {}

  bool Open() override {
    if (chosen_) return true;
    struct stat st {};
    if (::stat(kParallelPrinter, &st) == 0 && S_ISCHR(st.st_mode)) {
      auto device = std::make_unique<DevicePort>(kParallelPrinter, sendTimeout_);
      if (device->Open()) {
        chosen_ = std::move(device);
        return true;
      }
    }
    auto spooler = std::make_unique<SpoolerPort>("", false);
    if (!spooler->Open()) return false;
    chosen_ = std::move(spooler);
    return true;
  }

  PortCondition Send(std::uint8_t byte) override {
    return chosen_ ? chosen_->Send(byte) : PortCondition::NoUnit;
  }
  PortCondition EndOfJob() override { return chosen_ ? chosen_->EndOfJob() : PortCondition::Ok; }
  void Close() override {
    if (chosen_) chosen_->Close();
  }

 private:
  static constexpr const char* kParallelPrinter = "/dev/lp0";

  milliseconds sendTimeout_;
  std::unique_ptr<devices::PrinterPort> chosen_;
};

// "cups", "cups:QUEUE", "cups-raw", "cups-raw:QUEUE", the word in any case: the queue after the
// colon, or nothing.
std::optional<std::string> SpoolerQueue(std::string_view setting, std::string_view scheme) {
  if (setting.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (runtime::UpperCase(setting[i]) != runtime::UpperCase(scheme[i])) return std::nullopt;
  }
  std::string_view rest = setting.substr(scheme.size());
  if (rest.empty()) return std::string();
  if (rest.front() != ':') return std::nullopt;
  return std::string(rest.substr(1));
}

}  // namespace

PortCondition ConditionFromErrno(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:
    case EBUSY:
      return PortCondition::NotReady;
    case ENOSPC:
      return PortCondition::OutOfPaper;
    case EIO:
      return PortCondition::WriteFault;
    case ENODEV:
    case ENXIO:
      return PortCondition::NoUnit;
    case EROFS:
    case EACCES:
    case EPERM:
      return PortCondition::Refused;
    default:
      return PortCondition::Other;
  }
}

PortCondition ConditionFromLpStatus(int status) {
  if (status & LP_POUTPA) return PortCondition::OutOfPaper;
  if (!(status & LP_PERRORP)) return PortCondition::WriteFault;  // the error line is active low
  return PortCondition::Ok;
}

std::unique_ptr<devices::PrinterPort> MakePrinterPort(const char* setting, milliseconds sendTimeout) {
  std::string_view value = setting == nullptr ? std::string_view() : std::string_view(setting);
  if (value.empty()) return std::make_unique<DefaultPort>(sendTimeout);
  if (auto queue = SpoolerQueue(value, "cups-raw")) return std::make_unique<SpoolerPort>(*queue, true);
  if (auto queue = SpoolerQueue(value, "cups")) return std::make_unique<SpoolerPort>(*queue, false);
  return std::make_unique<DevicePort>(std::string(value), sendTimeout);
}

}  // namespace host
