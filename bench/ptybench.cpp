// ptybench: drives a program in an 80x25 pseudo-terminal and measures it as a terminal user
// meets it: start-up time, echo latency, bytes sent to the terminal and CPU per key, and the
// batch and loading runs. It plays the terminal's part where a program asks something of it: it
// answers the cursor-position report (ESC [ 6 n) at once, the device-status and device-attributes
// queries, and it follows the cursor-key mode (ESC [ ? 1 h / l) when it sends cursor keys.
//
//   ptybench suite [--runs N] [--keys N] [--baseline LABEL=PROGRAM]... ORBIQUIL ECHO_FLOOR
//       LINK_FLOOR READLINE_PEER LIBEDIT_PEER DIALOG TWENTY_CFG WORKDIR
//       runs every case N times and prints the figures as a Markdown table; each baseline (an
//       earlier build of the program) runs the batches beside it
//   ptybench startup [--runs N] [--env K=V] -- COMMAND...
//   ptybench keys --profile P --case C [--keys N] [--ready TEXT] [--env K=V] [--strace FILE]
//       -- COMMAND...
//       with --strace, the system calls the program makes while the keys are sent are counted by
//       `strace -c -p` (attached once the program is ready, detached before it is ended)
//   ptybench timeline [--env K=V] [--seconds S] -- COMMAND...
//   ptybench batch --stdin FILE [--env K=V] -- COMMAND...
//   ptybench answers [--runs N] ORBIQUIL TWENTY_CFG WORKDIR
//       forms as data alone (the suite runs it too): --answers beside the piped-answers batch
//
// Every time is taken with CLOCK_MONOTONIC. CPU time is the child's run time from
// /proc/PID/task/*/schedstat (nanoseconds), read before a key is written and after its output has
// gone quiet; peak memory is ru_maxrss from wait4.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "ptybench: %s\n", what.c_str());
  std::exit(2);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The value below which p of the samples lie (nearest rank).
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size()) + 0.999999);
  rank = std::clamp<std::size_t>(rank, 1, v.size());
  return v[rank - 1];
}

double Mean(const std::vector<double>& v) {
  if (v.empty()) return 0;
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

// Bytes shown as C-style escapes, for the README's examples.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The child's CPU time so far in nanoseconds, summed over its threads.
long long ChildCpuNs(pid_t pid) {
  long long total = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(dir + "/" + e->d_name + "/schedstat");
    long long ns = 0;
    if (f >> ns) total += ns;
  }
  closedir(d);
  return total;
}

struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // K=V added to the environment
};

// One chunk of output as read from the master side.
struct Chunk {
  Clock::time_point at;
  std::size_t screenBytes;  // bytes that are not terminal queries
};

class Pty {
 public:
  Pty(const Command& command, int rows = 25, int columns = 80) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    started_ = Clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) Die(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("TMUX");
      unsetenv("INPUTRC");
      setenv("INPUTRC", "/dev/null", 1);
      setenv("EDITRC", "/dev/null", 1);
      for (const std::string& kv : command.env) putenv(const_cast<char*>(kv.c_str()));
      std::vector<char*> argv;
      for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      std::perror("exec");
      _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~Pty() {
    End();
    if (master_ >= 0) close(master_);
  }

  pid_t Pid() const { return pid_; }
  Clock::time_point Started() const { return started_; }
  const std::vector<Chunk>& Timeline() const { return timeline_; }
  const std::string& Output() const { return output_; }
  bool Exited() const { return exited_; }
  int Status() const { return status_; }
  const rusage& Usage() const { return usage_; }

  // Waits up to timeoutMs for output and reads what there is. Returns the number of screen bytes
  // read (0 on a timeout) and stores the moment of the read in *at.
  std::size_t ReadOnce(int timeoutMs, Clock::time_point* at = nullptr) {
    if (eof_) {
      if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
      return 0;
    }
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    Clock::time_point now = Clock::now();
    if (r <= 0) return 0;
    char buf[65536];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) return 0;
      eof_ = true;  // EIO: the child side is closed
      return 0;
    }
    if (at != nullptr) *at = now;
    std::string chunk(buf, static_cast<std::size_t>(n));
    std::size_t queries = Answer(chunk);
    output_ += chunk;
    std::size_t screen = chunk.size() - queries;
    timeline_.push_back({now, screen});
    return screen;
  }

  // Reads until nothing has come for quietMs (or maxMs in all). Returns the screen bytes.
  std::size_t DrainUntilQuiet(int quietMs, int maxMs = 10000, Clock::time_point* last = nullptr) {
    std::size_t total = 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    while (Clock::now() < deadline) {
      Clock::time_point at;
      std::size_t before = timeline_.size();
      std::size_t n = ReadOnce(quietMs, &at);
      if (timeline_.size() == before) break;  // quiet
      total += n;
      if (last != nullptr) *last = at;
    }
    return total;
  }

  // Reads until the output holds text, then until quiet. False on a timeout.
  bool WaitForText(const std::string& text, int quietMs, int maxMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= deadline || eof_) return false;
      ReadOnce(50);
    }
    DrainUntilQuiet(quietMs);
    return true;
  }

  void Send(const std::string& bytes) {
    std::string out = bytes;
    if (applicationCursorKeys_) {
      // A terminal in cursor-key application mode sends ESC O x for the plain cursor keys.
      for (std::size_t i = 0; i + 2 < out.size(); ++i) {
        if (out[i] == '\x1b' && out[i + 1] == '[' && std::strchr("ABCDHF", out[i + 2]) != nullptr)
          out[i + 1] = 'O';
      }
    }
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(master_, out.data() + done, out.size() - done);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          ReadOnce(1);
          continue;
        }
        Die(std::string("write to the terminal: ") + std::strerror(errno));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // Ends the child (SIGTERM, then SIGKILL) and collects its status and resource use.
  void End() {
    if (exited_ || pid_ <= 0) return;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
    bool termSent = false;
    while (!exited_) {
      int status = 0;
      pid_t r = wait4(pid_, &status, WNOHANG, &usage_);
      if (r == pid_) {
        exited_ = true;
        status_ = status;
        break;
      }
      if (!termSent) {
        kill(pid_, SIGTERM);
        termSent = true;
      }
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        wait4(pid_, &status, 0, &usage_);
        exited_ = true;
        status_ = status;
        break;
      }
      ReadOnce(10);
    }
  }

  // Waits for the child to end by itself (up to maxMs), reading its output meanwhile.
  bool WaitExit(int maxMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    while (!exited_ && Clock::now() < deadline) {
      int status = 0;
      pid_t r = wait4(pid_, &status, WNOHANG, &usage_);
      if (r == pid_) {
        exited_ = true;
        status_ = status;
        break;
      }
      ReadOnce(10);
    }
    return exited_;
  }

 private:
  // Answers the queries in the chunk as a terminal would; returns the bytes they took. A query
  // split over two reads is found through the kept tail of the last read.
  std::size_t Answer(const std::string& chunk) {
    std::string scan = tail_ + chunk;
    std::size_t queries = 0;
    struct Query {
      const char* ask;
      const char* reply;
    };
    static const Query kQueries[] = {
        {"\x1b[6n", "\x1b[1;1R"},      {"\x1b[5n", "\x1b[0n"},
        {"\x1b[c", "\x1b[?1;2c"},      {"\x1b[0c", "\x1b[?1;2c"},
        {"\x1b[>c", "\x1b[>0;0;0c"},
        // The mode of left and right margins: there, and off.
        {"\x1b[?69$p", "\x1b[?69;2$y"},
    };
    // Answered in the order asked, as a terminal does.
    std::vector<std::pair<std::size_t, const Query*>> asked;
    for (const Query& q : kQueries) {
      std::size_t len = std::strlen(q.ask);
      for (std::size_t at = scan.find(q.ask); at != std::string::npos;
           at = scan.find(q.ask, at + len)) {
        if (at + len <= tail_.size()) continue;  // answered with the last read
        asked.emplace_back(at, &q);
        queries += len;
      }
    }
    std::sort(asked.begin(), asked.end());
    for (const auto& [at, q] : asked) Send(q->reply);
    for (const char* mode : {"\x1b[?1h", "\x1b[?1l"}) {
      std::size_t at = scan.rfind(mode);
      if (at != std::string::npos && at + 5 > tail_.size()) applicationCursorKeys_ = mode[4] == 'h';
    }
    tail_ = scan.size() > 8 ? scan.substr(scan.size() - 8) : scan;
    return std::min(queries, chunk.size());
  }

  int master_ = -1;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::vector<Chunk> timeline_;
  std::string output_;
  std::string tail_;
  bool eof_ = false;
  bool exited_ = false;
  bool applicationCursorKeys_ = false;
  int status_ = 0;
  rusage usage_{};
};

// ---------------------------------------------------------------------------------------------
// Start-up

struct StartupResult {
  double firstAnyUs = 0;     // fork to the first byte of any kind (a query included)
  double firstByteUs = 0;    // fork to the first byte that is not a query
  double screenDoneUs = 0;   // fork to the last byte of the first burst
  std::size_t bytes = 0;     // bytes of the first burst
  long maxRssKb = 0;
};

// The first burst ends at the first gap of gapMs with no output. For orbiquil that gap is its
// pause, which is therefore not counted.
StartupResult MeasureStartup(const Command& command, int gapMs = 150) {
  StartupResult r;
  Pty pty(command);
  Clock::time_point first{}, last{};
  bool seen = false;
  Clock::time_point deadline = pty.Started() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    Clock::time_point at;
    std::size_t before = pty.Timeline().size();
    std::size_t n = pty.ReadOnce(seen ? gapMs : 100, &at);
    if (pty.Timeline().size() == before) {
      if (seen) break;
      continue;
    }
    if (r.firstAnyUs == 0) r.firstAnyUs = Micros(at - pty.Started());
    if (n == 0) continue;  // only a query
    if (!seen) first = at;
    seen = true;
    last = at;
    r.bytes += n;
  }
  r.firstByteUs = seen ? Micros(first - pty.Started()) : -1;
  r.screenDoneUs = seen ? Micros(last - pty.Started()) : -1;
  pty.End();
  r.maxRssKb = pty.Usage().ru_maxrss;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Keys

// How each peer is asked for the same actions.
struct Profile {
  std::string name;
  std::string ready;      // text that shows the peer waits for its first key
  std::string home;       // edit position to the start of the line
  std::string insertOn;   // switch to insert mode (after home)
  std::string clear;      // empty the line
  std::string backspace;  // delete the character before the edit position
  std::string left, right, enter;
};

Profile ProfileNamed(const std::string& name) {
  if (name == "orbiquil")
    // The keys of xterm-256color: Home is its khome, Insert its kich1, Backspace its kbs (DEL).
    return {"orbiquil", "Name", "\x1bOH", "\x1b[2~", "\x15", "\x7f", "\x1b[D", "\x1b[C", "\r"};
  if (name == "readline" || name == "libedit")
    return {name, ":", "\x01", "", "\x15", "\x7f", "\x1b[D", "\x1b[C", "\r"};
  if (name == "echo") return {"echo", ">", "", "", "", "", "\x1b[D", "\x1b[C", "\r"};
  if (name == "dialog")
    return {"dialog", "Name", "\x1b[H", "", std::string(40, '\x7f'), "\x7f", "\x1b[D", "\x1b[C", "\r"};
  Die("no such profile: " + name);
}

struct KeyResult {
  std::vector<double> latencyUs;  // write to the first byte of output
  std::vector<double> doneUs;     // write to the last byte before quiet
  std::vector<double> bytes;
  std::vector<double> cpuUs;
  std::string sample;  // the output of one measured key
  long maxRssKb = 0;
  int keysSent = 0;  // every key written to the program, measured or not
  bool ok = true;
  std::string note;
};

class KeyRun {
 public:
  KeyRun(const Command& command, const Profile& profile, int quietMs, int rows = 25, int columns = 80)
      : pty_(command, rows, columns), profile_(profile), quietMs_(quietMs) {
    if (!pty_.WaitForText(profile.ready, 300, 8000)) {
      result_.ok = false;
      result_.note = "never ready; output: " + Escaped(pty_.Output().substr(0, 400));
    }
  }

  bool Ok() const { return result_.ok; }

  // From now until Finish, `strace -c` counts the program's system calls into `file`.
  void TraceSystemCalls(const std::string& file) {
    if (!result_.ok) return;
    std::string pid = std::to_string(pty_.Pid());
    tracer_ = fork();
    if (tracer_ == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("strace", "strace", "-c", "-o", file.c_str(), "-p", pid.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Attaching takes a few milliseconds; nothing is sent meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty_.DrainUntilQuiet(quietMs_);
  }

  // Sends keys that are not measured and lets their output settle.
  void Setup(const std::string& bytes) {
    if (bytes.empty()) return;
    ++result_.keysSent;
    pty_.Send(bytes);
    pty_.DrainUntilQuiet(2 * quietMs_);
  }

  void Measure(const std::string& key, bool keepSample = false) {
    if (!result_.ok) return;
    long long cpu0 = ChildCpuNs(pty_.Pid());
    Clock::time_point sent = Clock::now();
    ++result_.keysSent;
    pty_.Send(key);
    Clock::time_point first{}, last{};
    std::size_t before = pty_.Timeline().size();
    std::size_t outputBefore = pty_.Output().size();
    std::size_t n = 0;
    // The first byte: wait up to a second.
    Clock::time_point deadline = sent + std::chrono::seconds(1);
    while (pty_.Timeline().size() == before && Clock::now() < deadline) n += pty_.ReadOnce(50, &first);
    if (pty_.Timeline().size() == before) {
      result_.ok = false;
      result_.note = "no output for a key";
      return;
    }
    last = first;
    n += pty_.DrainUntilQuiet(quietMs_, 10000, &last);
    long long cpu1 = ChildCpuNs(pty_.Pid());
    result_.latencyUs.push_back(Micros(first - sent));
    result_.doneUs.push_back(Micros(last - sent));
    result_.bytes.push_back(static_cast<double>(n));
    if (cpu0 >= 0 && cpu1 >= 0) result_.cpuUs.push_back(static_cast<double>(cpu1 - cpu0) / 1000.0);
    if (keepSample && result_.sample.empty()) result_.sample = pty_.Output().substr(outputBefore);
  }

  KeyResult Finish() {
    if (tracer_ > 0) {
      // Detaching writes the counts.
      kill(tracer_, SIGINT);
      waitpid(tracer_, nullptr, 0);
    }
    pty_.End();
    result_.maxRssKb = pty_.Usage().ru_maxrss;
    return result_;
  }

 private:
  Pty pty_;
  Profile profile_;
  int quietMs_;
  KeyResult result_;
  pid_t tracer_ = -1;
};

std::string Letters(int n, int offset = 0) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + (i + offset) % 26);
  return s;
}

// The cases:
//   end     typing at the end of a line (40 characters a line, then the line is emptied)
//   ins100  inserting at the start of a 100-character line (each insert undone by Backspace)
//   ins200  the same on a 200-character line
//   wide    ins100 on a terminal of 200 columns and 60 rows that has left and right margins
//   bs      Backspace in insert mode near the start of a 100-character line (after an unmeasured
//           insert)
//   clear   emptying a 40-character line (Ctrl-U; Esc does the same after the lone-Esc wait)
//   move    Left over a 40-character line, then Right back (both measured)
//   left    only the Left moves of "move"
//   page2   Enter on field 9 of a twenty-field form: page 2 is drawn (orbiquil only)
//   page3   Enter on field 18: page 3, which has only two fields
//   enter   Enter on the other fields: the next field on the same page
KeyResult RunCase(const Command& command, const Profile& p, const std::string& name, int keys,
                  int quietMs, const std::string& straceFile = "") {
  const bool wide = name == "wide";
  KeyRun run(command, p, quietMs, wide ? 60 : 25, wide ? 200 : 80);
  if (!run.Ok()) return run.Finish();
  if (!straceFile.empty()) run.TraceSystemCalls(straceFile);
  if (name == "end") {
    int typed = 0;
    while (typed < keys) {
      for (int i = 0; i < 40 && typed < keys; ++i, ++typed) run.Measure(Letters(1, i), i == 10);
      run.Setup(p.clear);
    }
  } else if (name == "clear") {
    for (int i = 0; i < keys; ++i) {
      for (int at = 0; at < 40; at += 10) run.Setup(Letters(10, at));
      run.Measure(p.clear, i == 10);
    }
  } else if (name == "bs") {
    std::string line = Letters(100);
    for (std::size_t at = 0; at < line.size(); at += 10) run.Setup(line.substr(at, 10));
    run.Setup(p.home);
    run.Setup(p.insertOn);
    for (int i = 0; i < keys; ++i) {
      run.Setup("X");
      run.Measure(p.backspace, i == 10);
    }
  } else if (name == "ins100" || name == "ins200" || name == "wide") {
    int length = name == "ins200" ? 200 : 100;
    // Typed in groups of 16 or fewer, as a fast typist's type-ahead would be.
    std::string line = Letters(length);
    for (std::size_t at = 0; at < line.size(); at += 10) run.Setup(line.substr(at, 10));
    run.Setup(p.home);
    run.Setup(p.insertOn);
    for (int i = 0; i < keys; ++i) {
      run.Measure("X", i == 10);
      run.Setup(p.backspace);
    }
  } else if (name == "move" || name == "left" || name == "right") {
    std::string line = Letters(40);
    for (std::size_t at = 0; at < line.size(); at += 10) run.Setup(line.substr(at, 10));
    int done = 0;
    while (done < keys) {
      for (int i = 0; i < 40 && done < keys; ++i) {
        if (name == "right") {
          run.Setup(p.left);
        } else {
          run.Measure(p.left, i == 20);
          ++done;
        }
      }
      for (int i = 0; i < 40 && done < keys; ++i) {
        if (name == "left") {
          run.Setup(p.right);
        } else {
          run.Measure(p.right, i == 20 && name == "right");
          ++done;
        }
      }
    }
  } else if (name == "page2" || name == "page3" || name == "enter") {
    // One pass through the form: Enter on each of the twenty empty fields, then "n" at the menu.
    int done = 0;
    while (done < keys) {
      for (int field = 1; field <= 20; ++field) {
        bool measured = name == "page2"   ? field == 9
                        : name == "page3" ? field == 18
                                          : field != 9 && field != 18 && field != 20;
        if (field == 20) {
          run.Setup(p.enter);
        } else if (measured) {
          run.Measure(p.enter, done == 0);
          ++done;
        } else {
          run.Setup(p.enter);
        }
      }
      run.Setup("");
      // The printing and the menu: wait for the menu's question.
      run.Setup("n\r");
    }
  } else {
    Die("no such case: " + name);
  }
  return run.Finish();
}

// ---------------------------------------------------------------------------------------------
// Timeline of a whole run: the loading case

struct Burst {
  double startUs, endUs;
  std::size_t bytes;
};

std::vector<Burst> Bursts(const Pty& pty, int gapMs) {
  std::vector<Burst> out;
  for (const Chunk& c : pty.Timeline()) {
    if (c.screenBytes == 0) continue;
    double t = Micros(c.at - pty.Started());
    if (out.empty() || t - out.back().endUs > gapMs * 1000.0) {
      out.push_back({t, t, c.screenBytes});
    } else {
      out.back().endUs = t;
      out.back().bytes += c.screenBytes;
    }
  }
  return out;
}

struct LoadResult {
  double toPageUs = 0;  // from the end of the reading screen to the end of the first page,
                        // less the pause
  double totalUs = 0;   // fork to the end of the first page
  std::size_t pageBytes = 0;
  long maxRssKb = 0;
  bool ok = true;
};

// Runs the command until it has drawn the entry page after its pause and gone quiet.
LoadResult MeasureLoad(const Command& command, double pauseUs, const std::string& readyText) {
  LoadResult r;
  Pty pty(command);
  r.ok = pty.WaitForText(readyText, 400, 30000);
  std::vector<Burst> bursts = Bursts(pty, 300);
  pty.End();
  r.maxRssKb = pty.Usage().ru_maxrss;
  if (!r.ok || bursts.size() < 2) {
    r.ok = false;
    return r;
  }
  r.toPageUs = bursts.back().endUs - bursts.front().endUs - pauseUs;
  r.totalUs = bursts.back().endUs;
  r.pageBytes = bursts.back().bytes;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Batch: no terminal at all (a new session), both streams redirected

struct BatchResult {
  double wallUs = 0;
  double cpuUs = 0;
  long maxRssKb = 0;
  int status = -1;
  long long outputBytes = 0;
};

BatchResult RunBatch(const Command& command, const std::string& input, const std::string& output) {
  BatchResult r;
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    setsid();  // no controlling terminal: the screen is the model alone
    int in = open(input.c_str(), O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& kv : command.env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.wallUs = Micros(Clock::now() - start);
  r.cpuUs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  r.maxRssKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  struct stat st{};
  if (stat(output.c_str(), &st) == 0) r.outputBytes = st.st_size;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Files for the cases

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  if (!f) Die("cannot write " + path);
}

// 21 items of 32,767 bytes each, one to a line, CR LF ends.
std::string BigDefinition() {
  std::string s;
  for (int item = 0; item < 21; ++item) {
    std::string line(32767, static_cast<char>('A' + item));
    s += line + "\r\n";
  }
  return s;
}

// Twenty answers and "n" for each form but the last, then twenty answers and "e". Written a form
// at a time: a string of the whole input would leave megabytes in this process's heap, which every
// program it starts would then count in its peak memory (a forked child's pages are its own until
// it execs).
void WriteBatchAnswers(const std::string& path, int forms) {
  std::ofstream f(path, std::ios::binary);
  for (int form = 1; form <= forms; ++form) {
    for (int field = 1; field <= 20; ++field) f << "Answer " << field << "\r\n";
    f << (form < forms ? "n\r\n" : "e\r\n");
  }
  if (!f) Die("cannot write " + path);
}

// ---------------------------------------------------------------------------------------------
// The suite

struct Options {
  int runs = 5;
  int keys = 200;
  int quietMs = 10;
  std::string profile, caseName, ready, stdinFile, straceFile;
  double seconds = 3;
  Command command;
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> baselines;  // label, program: batch beside ours
};

Options Parse(int argc, char** argv, int first) {
  Options o;
  int i = first;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--") {
      ++i;
      break;
    } else if (a == "--runs") {
      o.runs = std::atoi(value().c_str());
    } else if (a == "--keys") {
      o.keys = std::atoi(value().c_str());
    } else if (a == "--quiet") {
      o.quietMs = std::atoi(value().c_str());
    } else if (a == "--profile") {
      o.profile = value();
    } else if (a == "--case") {
      o.caseName = value();
    } else if (a == "--ready") {
      o.ready = value();
    } else if (a == "--stdin") {
      o.stdinFile = value();
    } else if (a == "--strace") {
      o.straceFile = value();
    } else if (a == "--seconds") {
      o.seconds = std::atof(value().c_str());
    } else if (a == "--env") {
      o.command.env.push_back(value());
    } else if (a == "--baseline") {
      std::string v = value();
      std::size_t eq = v.find('=');
      if (eq == std::string::npos) Die("--baseline needs LABEL=PROGRAM");
      o.baselines.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else {
      o.positional.push_back(a);
    }
  }
  for (; i < argc; ++i) o.command.argv.push_back(argv[i]);
  return o;
}

// One row of figures for one peer and case, over the runs.
struct Figures {
  std::vector<double> latMedian, latP99, doneMedian, bytesMedian, bytesMean, cpuMean;
  std::vector<long> rss;
  std::string sample;
  std::string note;
  void Add(const KeyResult& k) {
    if (!k.ok) {
      note = k.note;
      return;
    }
    latMedian.push_back(Median(k.latencyUs));
    latP99.push_back(Percentile(k.latencyUs, 99));
    doneMedian.push_back(Median(k.doneUs));
    bytesMedian.push_back(Median(k.bytes));
    bytesMean.push_back(Mean(k.bytes));
    cpuMean.push_back(Mean(k.cpuUs));
    rss.push_back(k.maxRssKb);
    if (sample.empty()) sample = k.sample;
  }
  bool Empty() const { return latMedian.empty(); }
};

std::string Fmt(double v, int decimals = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Ratio(double ours, double theirs) {
  if (theirs <= 0) return "–";
  return Fmt(ours / theirs, 2) + "×";
}

// The labels of a definition of CR LF lines: items 2 to 21, the first line being the title.
std::vector<std::string> Labels(const std::string& definition) {
  std::ifstream f(definition, std::ios::binary);
  std::vector<std::string> labels;
  std::string line;
  std::getline(f, line);  // the title
  while (labels.size() < 20 && std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    labels.push_back(line);
  }
  return labels;
}

// The same answers as WriteBatchAnswers as a CSV file of `forms` rows under a header of the
// labels, written a row at a time.
void WriteBatchCsv(const std::string& path, const std::vector<std::string>& labels, int forms) {
  std::ofstream f(path, std::ios::binary);
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const std::string& label = labels[k];
    f << (k ? "," : "") << (label.find_first_of(",\"") == std::string::npos ? label : "\"" + label + "\"");
  }
  f << "\n";
  for (int form = 1; form <= forms; ++form) {
    for (std::size_t k = 0; k < labels.size(); ++k) f << (k ? "," : "") << "Answer " << k + 1;
    f << "\n";
  }
  if (!f) Die("cannot write " + path);
}

// Forms as data: `--answers` of 1,000, 10,000 and 100,000 rows beside the piped-answers batch of
// 1,000 forms (the same twenty answers a form), to /dev/null and to a stand-in file, in each run.
// Prints its table and its goals.
void AnswersSection(int runs, const std::string& orbiquil, const std::string& examples, const std::string& work) {
  const std::vector<std::string> labels = Labels(examples);
  const std::string piped = work + "/answers-piped-1000.txt";
  WriteBatchAnswers(piped, 1000);
  std::map<int, std::string> csv;
  for (int forms : {1000, 10000, 100000}) {
    csv[forms] = work + "/answers-" + std::to_string(forms) + ".csv";
    WriteBatchCsv(csv[forms], labels, forms);
  }
  const std::string standIn = work + "/answers.prn";
  struct Series {
    std::string how, printer;
    int forms;
    std::vector<BatchResult> runs;
  };
  std::vector<Series> series;
  for (const std::string& printer : {std::string("/dev/null"), standIn}) {
    series.push_back({"piped answers", printer, 1000, {}});
    for (int forms : {1000, 10000, 100000}) series.push_back({"--answers", printer, forms, {}});
  }
  for (int run = 1; run <= runs; ++run) {
    std::fprintf(stderr, "forms as data: run %d of %d\n", run, runs);
    for (Series& s : series) {
      ::unlink(standIn.c_str());
      Command command = s.how == "piped answers"
                            ? Command{{orbiquil, examples}, {"ORBIQUIL_PRINTER=" + s.printer}}
                            : Command{{orbiquil, "--answers", csv.at(s.forms), examples},
                                      {"ORBIQUIL_PRINTER=" + s.printer}};
      s.runs.push_back(RunBatch(command, s.how == "piped answers" ? piped : "/dev/null", work + "/answers.out"));
    }
  }
  struct Figures {
    double rate = 0, cpuPerForm = 0, rss = 0;
    int failures = 0;
  };
  auto figures = [](const Series& s) {
    std::vector<double> rate, cpu, rss;
    Figures f;
    // The piped batch waits two 0.5 s pauses; --answers waits none.
    const double pauses = s.how == "piped answers" ? 1e6 : 0;
    for (const BatchResult& b : s.runs) {
      if (b.status != 0) ++f.failures;
      rate.push_back(s.forms / ((b.wallUs - pauses) / 1e6));
      cpu.push_back(b.cpuUs / s.forms);
      rss.push_back(static_cast<double>(b.maxRssKb));
    }
    f.rate = Median(rate);
    f.cpuPerForm = Median(cpu);
    f.rss = Median(rss);
    return f;
  };
  auto of = [&](const std::string& how, const std::string& printer, int forms) {
    for (const Series& s : series)
      if (s.how == how && s.printer == printer && s.forms == forms) return figures(s);
    return Figures{};
  };
  std::printf("\n## Forms as data: --answers beside piped answers, forms of 20 fields (median of %d runs)\n\n",
              runs);
  std::printf("| how | printer | forms | forms/s | CPU per form | peak RSS | runs failed |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|\n");
  for (const Series& s : series) {
    Figures f = figures(s);
    std::printf("| %s | %s | %d | %s | %s µs | %s KB | %d |\n", s.how.c_str(),
                s.printer == standIn ? "stand-in file" : s.printer.c_str(), s.forms, Fmt(f.rate).c_str(),
                Fmt(f.cpuPerForm, 1).c_str(), Fmt(f.rss).c_str(), f.failures);
  }
  struct Goal {
    std::string what;
    double ours, base, factor;
    bool atLeast;
  };
  std::vector<Goal> goals;
  for (const std::string& printer : {std::string("/dev/null"), standIn}) {
    const std::string name = printer == standIn ? "a stand-in file" : printer;
    goals.push_back({"--answers to " + name + ": 100,000 rows at ≥ 0.9× the rate of 1,000 (linear)",
                     of("--answers", printer, 100000).rate, of("--answers", printer, 1000).rate, 0.9, true});
    goals.push_back({"--answers to " + name + ": peak memory of 100,000 rows ≤ 1.1× that of 1,000 (flat)",
                     of("--answers", printer, 100000).rss, of("--answers", printer, 1000).rss, 1.1, false});
  }
  goals.push_back({"--answers to a stand-in file: CPU per form ≤ 0.5× piped answers'",
                   of("--answers", standIn, 1000).cpuPerForm, of("piped answers", standIn, 1000).cpuPerForm, 0.5,
                   false});
  std::printf("\n| goal | --answers | against | ratio | met |\n|---|---:|---:|---:|---|\n");
  for (const Goal& g : goals) {
    bool met = g.atLeast ? g.ours >= g.factor * g.base : g.ours <= g.factor * g.base;
    std::printf("| %s | %s | %s | %s | %s |\n", g.what.c_str(), Fmt(g.ours, 1).c_str(), Fmt(g.base, 1).c_str(),
                Ratio(g.ours, g.base).c_str(), met ? "yes" : "**no**");
  }
}

int Suite(const Options& o) {
  if (o.positional.size() != 8) {
    Die("suite needs: ORBIQUIL ECHO_FLOOR LINK_FLOOR READLINE_PEER LIBEDIT_PEER DIALOG "
        "TWENTY_CFG WORKDIR");
  }
  const std::string orbiquil = o.positional[0], echo = o.positional[1], link = o.positional[2],
                    readline = o.positional[3], libedit = o.positional[4],
                    dialog = o.positional[5], examples = o.positional[6], work = o.positional[7];
  std::string big = work + "/big.cfg";
  WriteFile(big, BigDefinition());
  const std::map<int, std::string> answers = {{1000, work + "/answers-1000.txt"},
                                               {10000, work + "/answers-10000.txt"}};
  for (const auto& [forms, file] : answers) WriteBatchAnswers(file, forms);

  std::vector<std::string> printerEnv = {"ORBIQUIL_PRINTER=/dev/null"};
  Command ours{{orbiquil, examples}, printerEnv};
  Command usage{{orbiquil}, printerEnv};
  Command echoCmd{{echo}, {}};
  Command readlineCmd{{readline}, {}};
  Command libeditCmd{{libedit}, {}};
  std::vector<std::string> dialogArgs = {dialog, "--form", "Staff record", "25", "80", "18"};
  for (int f = 1; f <= 18; ++f) {
    std::vector<std::string> field = {"Field " + std::to_string(f), std::to_string(f), "1", "",
                                      std::to_string(f), "30", "50", "255"};
    if (f == 1) field[0] = "Name";
    dialogArgs.insert(dialogArgs.end(), field.begin(), field.end());
  }
  Command dialogCmd{dialogArgs, {}};

  struct Peer {
    std::string name;
    Command command;
    Profile profile;
  };
  std::vector<Peer> peers = {{"echo floor", echoCmd, ProfileNamed("echo")},
                             {"orbiquil", ours, ProfileNamed("orbiquil")},
                             {"readline", readlineCmd, ProfileNamed("readline")},
                             {"libedit", libeditCmd, ProfileNamed("libedit")},
                             {"dialog", dialogCmd, ProfileNamed("dialog")}};
  const std::vector<std::string> cases = {"end",   "ins100", "ins200", "wide", "bs",   "clear",
                                          "left",  "right",  "page2",  "page3", "enter"};
  auto applies = [](const std::string& peer, const std::string& c) {
    if (c == "page2" || c == "page3" || c == "enter") return peer == "orbiquil";
    if (c == "wide" || c == "bs" || c == "clear") return peer == "orbiquil" || peer == "readline" || peer == "libedit";
    if (peer == "echo floor") return c == "end";
    if (peer == "dialog") return c == "end" || c == "left" || c == "right";
    return true;
  };

  std::map<std::string, std::map<std::string, Figures>> fig;  // case -> peer -> figures
  std::map<std::string, std::vector<StartupResult>> startup;   // what -> runs
  std::vector<LoadResult> loads, smallLoads;
  // The batches: ours and each earlier build, printing to /dev/null and to a stand-in file; ours
  // also with ten times the forms, to show that a form's cost does not grow with the run.
  struct BatchSeries {
    std::string label, program, printer;
    int forms;
    std::vector<BatchResult> runs;
  };
  std::vector<BatchSeries> batches;
  const std::string standIn = work + "/batch.prn";
  for (const std::string& printer : {std::string("/dev/null"), standIn}) {
    batches.push_back({"orbiquil", orbiquil, printer, 1000, {}});
    batches.push_back({"orbiquil", orbiquil, printer, 10000, {}});
    for (const auto& [label, program] : o.baselines) batches.push_back({label, program, printer, 1000, {}});
  }

  for (int run = 1; run <= o.runs; ++run) {
    std::fprintf(stderr, "run %d of %d\n", run, o.runs);
    for (int i = 0; i < 5; ++i) {
      startup["echo floor"].push_back(MeasureStartup(echoCmd));
      startup["link floor"].push_back(MeasureStartup(Command{{link}, {}}));
      startup["orbiquil (usage)"].push_back(MeasureStartup(usage));
      startup["orbiquil (form)"].push_back(MeasureStartup(ours));
      startup["readline"].push_back(MeasureStartup(readlineCmd));
      startup["libedit"].push_back(MeasureStartup(libeditCmd));
      startup["dialog"].push_back(MeasureStartup(dialogCmd));
    }
    for (const std::string& c : cases) {
      for (const Peer& peer : peers) {
        if (!applies(peer.name, c)) continue;
        int keys = c == "page2" || c == "page3" ? std::max(3, o.keys / 40)
                   : c == "enter" || c == "clear" ? std::max(17, o.keys / 4)
                                                : o.keys;
        fig[c][peer.name].Add(RunCase(peer.command, peer.profile, c, keys, o.quietMs));
      }
    }
    loads.push_back(MeasureLoad(Command{{orbiquil, big}, printerEnv}, 500000, "BBBBBBBB"));
    smallLoads.push_back(MeasureLoad(ours, 500000, "Name"));
    for (BatchSeries& b : batches) {
      ::unlink(standIn.c_str());  // each batch starts its stand-in file afresh
      b.runs.push_back(RunBatch(Command{{b.program, examples}, {"ORBIQUIL_PRINTER=" + b.printer}},
                                answers.at(b.forms), work + "/batch.out"));
    }
  }

  auto med = [](const std::vector<double>& v) { return Median(v); };
  auto startupMed = [&](const std::string& who, double StartupResult::*field) {
    std::vector<double> v;
    for (const StartupResult& r : startup[who]) v.push_back(r.*field);
    return Median(v);
  };

  std::printf("## Start-up (fork and exec to the screen; median of %d starts)\n\n",
              static_cast<int>(startup["orbiquil (form)"].size()));
  std::printf("| program | first output (a query included) | first screen byte | first screen "
              "complete | bytes | peak RSS |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (const char* who : {"echo floor", "link floor", "orbiquil (usage)", "orbiquil (form)", "readline",
                          "libedit", "dialog"}) {
    std::vector<double> rss, bytes;
    for (const StartupResult& r : startup[who]) {
      rss.push_back(static_cast<double>(r.maxRssKb));
      bytes.push_back(static_cast<double>(r.bytes));
    }
    std::printf("| %s | %s µs | %s µs | %s µs | %s | %s KB |\n", who,
                Fmt(startupMed(who, &StartupResult::firstAnyUs)).c_str(),
                Fmt(startupMed(who, &StartupResult::firstByteUs)).c_str(),
                Fmt(startupMed(who, &StartupResult::screenDoneUs)).c_str(),
                Fmt(Median(bytes)).c_str(), Fmt(Median(rss)).c_str());
  }

  const std::map<std::string, std::string> caseTitle = {
      {"end", "typing at the end of a line"},
      {"ins100", "inserting at the start of a 100-character line (two rows)"},
      {"ins200", "inserting at the start of a 200-character line (three rows)"},
      {"wide", "inserting at the start of a 100-character line, 200×60 with left/right margins"},
      {"bs", "Backspace in insert mode near the start of a 100-character line"},
      {"clear", "emptying a 40-character line (Ctrl-U)"},
      {"left", "Left"},
      {"right", "Right"},
      {"page2", "page change to page 2 (Enter on field 9)"},
      {"page3", "page change to page 3 (Enter on field 18)"},
      {"enter", "Enter to the next field on the same page"}};
  std::printf("\n## Keys (median over %d runs of each run's figure)\n\n", o.runs);
  std::printf("| case | program | echo latency median | p99 | output complete | bytes/key "
              "(median) | bytes/key (mean) | CPU/key | peak RSS |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::string& c : cases) {
    for (const Peer& peer : peers) {
      if (!applies(peer.name, c)) continue;
      Figures& f = fig[c][peer.name];
      if (f.Empty()) {
        std::printf("| %s | %s | failed: %s |||||||\n", caseTitle.at(c).c_str(), peer.name.c_str(),
                    f.note.c_str());
        continue;
      }
      std::vector<double> rss(f.rss.begin(), f.rss.end());
      std::printf("| %s | %s | %s µs | %s µs | %s µs | %s | %s | %s µs | %s KB |\n",
                  caseTitle.at(c).c_str(), peer.name.c_str(), Fmt(med(f.latMedian)).c_str(),
                  Fmt(med(f.latP99)).c_str(), Fmt(med(f.doneMedian)).c_str(),
                  Fmt(med(f.bytesMedian)).c_str(), Fmt(med(f.bytesMean), 1).c_str(),
                  Fmt(med(f.cpuMean), 1).c_str(), Fmt(med(rss)).c_str());
    }
  }

  std::vector<double> load, loadTotal, loadBytes, loadRss, small;
  for (const LoadResult& l : loads) {
    if (!l.ok) continue;
    load.push_back(l.toPageUs);
    loadTotal.push_back(l.totalUs);
    loadBytes.push_back(static_cast<double>(l.pageBytes));
    loadRss.push_back(static_cast<double>(l.maxRssKb));
  }
  for (const LoadResult& l : smallLoads)
    if (l.ok) small.push_back(l.toPageUs);
  struct BatchFigures {
    double rate = 0, cpuPerForm = 0, rss = 0;
    int failures = 0;
  };
  auto batchFigures = [](const BatchSeries& series) {
    std::vector<double> rate, cpu, rss;
    BatchFigures f;
    for (const BatchResult& b : series.runs) {
      if (b.status != 0) ++f.failures;
      rate.push_back(series.forms / ((b.wallUs - 1e6) / 1e6));  // less the two 0.5 s pauses
      cpu.push_back(b.cpuUs / series.forms);
      rss.push_back(static_cast<double>(b.maxRssKb));
    }
    f.rate = Median(rate);
    f.cpuPerForm = Median(cpu);
    f.rss = Median(rss);
    return f;
  };
  auto batchOf = [&](const std::string& label, const std::string& printer, int forms) {
    for (const BatchSeries& b : batches)
      if (b.label == label && b.printer == printer && b.forms == forms) return batchFigures(b);
    return BatchFigures{};
  };
  std::printf("\n## Loading and batch (median of %d runs)\n\n", o.runs);
  std::printf("| what | figure |\n|---|---:|\n");
  std::printf("| 21 items of 32,767 bytes: end of the reading screen to the first entry page "
              "drawn, less the 0.5 s pause | %s ms (%d of %d runs complete) |\n",
              Fmt(Median(load) / 1000.0, 1).c_str(), static_cast<int>(load.size()),
              static_cast<int>(loads.size()));
  std::printf("| the same for examples/twenty.cfg | %s ms |\n",
              Fmt(Median(small) / 1000.0, 2).c_str());
  std::printf("| bytes of that first entry page (big definition) | %s |\n",
              Fmt(Median(loadBytes)).c_str());
  std::printf("| peak RSS, big definition | %s KB |\n", Fmt(Median(loadRss)).c_str());
  std::printf("\n## Batch: forms of 20 fields, both streams redirected (median of %d runs)\n\n", o.runs);
  std::printf(
      "| program | printer | forms | forms/s (less the two pauses) | CPU per form | peak RSS | runs failed |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|\n");
  for (const BatchSeries& b : batches) {
    BatchFigures f = batchFigures(b);
    std::printf("| %s | %s | %d | %s | %s µs | %s KB | %d |\n", b.label.c_str(),
                b.printer == standIn ? "stand-in file" : b.printer.c_str(), b.forms, Fmt(f.rate).c_str(),
                Fmt(f.cpuPerForm).c_str(), Fmt(f.rss).c_str(), f.failures);
  }

  // Goals, each against its peer in the same runs.
  auto lat = [&](const std::string& c, const std::string& p) { return med(fig[c][p].latMedian); };
  auto p99 = [&](const std::string& c, const std::string& p) { return med(fig[c][p].latP99); };
  auto bytes = [&](const std::string& c, const std::string& p) {
    return med(fig[c][p].bytesMedian);
  };
  auto cpu = [&](const std::string& c, const std::string& p) { return med(fig[c][p].cpuMean); };
  double peakRss = 0;
  for (const auto& [c, byPeer] : fig) {
    auto it = byPeer.find("orbiquil");
    if (it != byPeer.end())
      for (long r : it->second.rss) peakRss = std::max(peakRss, static_cast<double>(r));
  }
  for (const char* who : {"orbiquil (usage)", "orbiquil (form)"})
    for (const StartupResult& r : startup[who]) peakRss = std::max(peakRss, static_cast<double>(r.maxRssKb));
  for (const BatchSeries& b : batches)
    if (b.label == "orbiquil")
      for (const BatchResult& r : b.runs) peakRss = std::max(peakRss, static_cast<double>(r.maxRssKb));
  double firstScreen = std::max(startupMed("orbiquil (usage)", &StartupResult::screenDoneUs),
                                startupMed("orbiquil (form)", &StartupResult::screenDoneUs));
  double libeditScreen = startupMed("libedit", &StartupResult::screenDoneUs);

  // Each goal: ours at most `factor` times `base` (at least, for a rate); the ratio shown is ours
  // to `base`.
  struct Goal {
    std::string what;
    double ours, base, factor;
    std::string against;
    bool absolute = false;
    bool atLeast = false;
  };
  std::vector<Goal> goals = {
      {"echo latency, median (typing at the end) ≤ 1.1× the echo floor", lat("end", "orbiquil"),
       lat("end", "echo floor"), 1.1, "echo floor " + Fmt(lat("end", "echo floor")) + " µs"},
      {"echo latency, p99 ≤ 2× the echo floor", p99("end", "orbiquil"), p99("end", "echo floor"), 2,
       "echo floor " + Fmt(p99("end", "echo floor")) + " µs"},
      {"CPU per key (typing at the end) ≤ libedit", cpu("end", "orbiquil"), cpu("end", "libedit"), 1,
       "libedit " + Fmt(cpu("end", "libedit"), 1) + " µs"},
      {"bytes per key at the end of a line (wraps included) ≤ 1", bytes("end", "orbiquil"), 1, 1, "1"},
      {"bytes per insert at the start of a 100-character line ≤ 14", bytes("ins100", "orbiquil"), 14, 1, "14"},
      {"bytes per Backspace in insert mode ≤ 23", bytes("bs", "orbiquil"), 23, 1, "23"},
      {"bytes to empty a 40-character line ≤ 8", bytes("clear", "orbiquil"), 8, 1, "8"},
      {"bytes per insert at 200×60 with margins ≤ 14", bytes("wide", "orbiquil"), 14, 1, "14"},
      {"first screen complete ≤ 1.05× libedit's (the later of usage and form)", firstScreen, libeditScreen, 1.05,
       "libedit " + Fmt(libeditScreen) + " µs"},
      {"peak memory under 3 MB with examples/twenty.cfg (largest ru_maxrss)", peakRss / 1024.0, 3.0, 1, "3 MB",
       true},
  };
  // The batches: at a form's cost that does not grow with the run, and against the earlier builds
  // given (the first: printing to /dev/null at least as fast; the second: to a stand-in file at
  // least 1.5 times as fast).
  for (const std::string& printer : {std::string("/dev/null"), standIn}) {
    const std::string name = printer == standIn ? "a stand-in file" : printer;
    double at1000 = batchOf("orbiquil", printer, 1000).rate;
    double at10000 = batchOf("orbiquil", printer, 10000).rate;
    goals.push_back({"batch to " + name + ": 10,000 forms at ≥ 0.9× the rate of 1,000 (linear)", at10000,
                     at1000, 0.9, Fmt(at1000) + " forms/s", false, true});
  }
  if (!o.baselines.empty()) {
    const std::string& label = o.baselines[0].first;
    double theirs = batchOf(label, "/dev/null", 1000).rate;
    goals.push_back({"batch to /dev/null ≥ " + label, batchOf("orbiquil", "/dev/null", 1000).rate, theirs, 1,
                     label + " " + Fmt(theirs) + " forms/s", false, true});
  }
  if (o.baselines.size() > 1) {
    const std::string& label = o.baselines[1].first;
    double theirs = batchOf(label, standIn, 1000).rate;
    goals.push_back({"batch to a stand-in file ≥ 1.5× " + label, batchOf("orbiquil", standIn, 1000).rate,
                     theirs, 1.5, label + " " + Fmt(theirs) + " forms/s", false, true});
  }
  std::printf("\n## Goals\n\n| goal | orbiquil | against | ratio | met |\n|---|---:|---|---:|---|\n");
  for (const Goal& g : goals) {
    bool met = g.atLeast ? g.ours >= g.factor * g.base : g.ours <= g.factor * g.base;
    std::printf("| %s | %s | %s | %s | %s |\n", g.what.c_str(), Fmt(g.ours, g.absolute ? 2 : 1).c_str(),
                g.against.c_str(), Ratio(g.ours, g.base).c_str(), met ? "yes" : "**no**");
  }

  std::printf("\n## What orbiquil sends for one key\n\n");
  for (std::string c : {"end", "ins100", "ins200", "wide", "bs", "clear", "left", "right", "enter", "page2"}) {
    const Figures& f = fig[c]["orbiquil"];
    std::printf("- %s: `%s`\n", caseTitle.at(c).c_str(), Escaped(f.sample.substr(0, 600)).c_str());
  }
  std::printf("\nFor comparison, readline and libedit:\n\n");
  for (std::string c : {"end", "ins100", "left"}) {
    for (const char* p : {"readline", "libedit"}) {
      std::printf("- %s, %s: `%s`\n", p, caseTitle.at(c).c_str(),
                  Escaped(fig[c][p].sample.substr(0, 400)).c_str());
    }
  }
  AnswersSection(o.runs, orbiquil, examples, work);
  return 0;
}

void PrintKeyResult(const KeyResult& k) {
  if (!k.ok) std::printf("failed: %s\n", k.note.c_str());
  std::printf("keys=%zu latency_median_us=%.0f latency_p99_us=%.0f done_median_us=%.0f "
              "bytes_median=%.0f bytes_mean=%.1f cpu_mean_us=%.1f maxrss_kb=%ld\n",
              k.latencyUs.size(), Median(k.latencyUs), Percentile(k.latencyUs, 99),
              Median(k.doneUs), Median(k.bytes), Mean(k.bytes), Mean(k.cpuUs), k.maxRssKb);
  std::printf("sample: %s\n", Escaped(k.sample).c_str());
  if (std::getenv("PTYBENCH_EACH") != nullptr)
    for (std::size_t i = 0; i < k.bytes.size(); ++i)
      std::printf("key %zu: %.0f bytes, %.0f us\n", i, k.bytes[i], k.latencyUs[i]);
}

// The counts of `strace -c` per key sent: each system call that was made, and all of them.
void PrintSystemCalls(const std::string& file, int keys) {
  std::ifstream in(file);
  std::string line;
  std::printf("system calls per key over %d keys:", keys);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string percent, seconds, usecs, calls, errors, name;
    if (!(fields >> percent >> seconds >> usecs >> calls)) continue;
    if (percent == "100.00") {  // the total line: "100.00 s 0 calls [errors] total"
      std::printf(" total %.2f\n", std::atof(calls.c_str()) / std::max(keys, 1));
      return;
    }
    fields >> errors;
    if (!(fields >> name)) name = errors;  // no errors column on this line
    if (std::isdigit(static_cast<unsigned char>(percent[0])) == 0) continue;
    std::printf(" %s %.2f", name.c_str(), std::atof(calls.c_str()) / std::max(keys, 1));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: ptybench suite|answers|startup|keys|timeline|batch [options] [-- command...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::string mode = argv[1];
  Options o = Parse(argc, argv, 2);
  if (mode == "suite") return Suite(o);
  if (mode == "answers") {
    if (o.positional.size() != 3) Die("answers needs: ORBIQUIL TWENTY_CFG WORKDIR");
    AnswersSection(o.runs, o.positional[0], o.positional[1], o.positional[2]);
    return 0;
  }
  if (o.command.argv.empty()) Die("no command after --");
  if (mode == "startup") {
    std::vector<double> first, done;
    for (int i = 0; i < o.runs; ++i) {
      StartupResult r = MeasureStartup(o.command);
      first.push_back(r.firstByteUs);
      done.push_back(r.screenDoneUs);
      std::printf("first_byte_us=%.0f screen_done_us=%.0f bytes=%zu maxrss_kb=%ld\n", r.firstByteUs,
                  r.screenDoneUs, r.bytes, r.maxRssKb);
    }
    std::printf("median first_byte_us=%.0f screen_done_us=%.0f\n", Median(first), Median(done));
    return 0;
  }
  if (mode == "keys") {
    Profile p = ProfileNamed(o.profile.empty() ? "orbiquil" : o.profile);
    if (!o.ready.empty()) p.ready = o.ready;
    KeyResult k = RunCase(o.command, p, o.caseName.empty() ? "end" : o.caseName, o.keys, o.quietMs,
                          o.straceFile);
    PrintKeyResult(k);
    if (!o.straceFile.empty()) PrintSystemCalls(o.straceFile, k.keysSent);
    return 0;
  }
  if (mode == "timeline") {
    Pty pty(o.command);
    Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(o.seconds));
    while (Clock::now() < end && !pty.WaitExit(20)) {
    }
    for (const Burst& b : Bursts(pty, 100))
      std::printf("burst %.0f..%.0f us, %zu bytes\n", b.startUs, b.endUs, b.bytes);
    std::printf("output: %s\n", Escaped(pty.Output().substr(0, 3000)).c_str());
    return 0;
  }
  if (mode == "batch") {
    if (o.stdinFile.empty()) Die("batch needs --stdin FILE");
    BatchResult b = RunBatch(o.command, o.stdinFile, "/dev/null");
    std::printf("status=%d wall_ms=%.1f cpu_ms=%.1f maxrss_kb=%ld\n", b.status, b.wallUs / 1000,
                b.cpuUs / 1000, b.maxRssKb);
    return 0;
  }
  Die("no such mode: " + mode);
}
