// pdfbench: the cost of printing to a PDF (ORBIQUIL_PRINTER=pdf:PATH) beside a stand-in file, in
// one run of each case.
//   pdfbench keyboard PROGRAM FORM WORK COPIES   a run with answers on a pipe: the time from the
//                                                menu's "c" to the file written, copy by copy
//   pdfbench batch PROGRAM FORM WORK N...        --answers runs of N forms: time, CPU, peak memory
// FORM is examples/ORBIQUIL.CFG (its six labels); WORK a directory of short name for the files.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

const char* const kAnswers[] = {"Jane Smith", "1 High Street", "Springfield", "IL", "555-0100", "1980-02-29"};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Child {
  pid_t pid = -1;
  int input = -1;   // the write end of its standard input, or -1
  int output = -1;  // the read end of its standard output (non-blocking), or -1
  int unread = -1;  // a second read end of its standard input, to see what it has not read
  std::string shown;  // what it wrote there so far
};

// Starts PROGRAM with `args`, its standard error to /dev/null, the printer `printer`; standard
// input and output pipes the caller writes and reads (`piped`), else /dev/null.
Child Start(const std::vector<std::string>& args, const std::string& printer, bool piped) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (piped && (pipe(in) != 0 || pipe(out) != 0)) std::exit(2);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(piped ? in[0] : null, 0);
    dup2(piped ? out[1] : null, 1);
    dup2(null, 2);
    if (piped) {
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    }
    setsid();
    setenv("ORBIQUIL_PRINTER", printer.c_str(), 1);
    setenv("ORBIQUIL_PAPER", "a4", 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (piped) {
    child.unread = in[0];
    close(out[1]);
    child.input = in[1];
    child.output = out[0];
    fcntl(child.output, F_SETFL, O_NONBLOCK);
  }
  return child;
}

// Takes what the program has written, so that it never waits for its reader.
void Drain(Child& child) {
  char buffer[65536];
  for (ssize_t n; child.output >= 0 && (n = read(child.output, buffer, sizeof buffer)) > 0;)
    child.shown.append(buffer, static_cast<size_t>(n));
}

void Type(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(2);
}

// What changes when the printer has taken a copy: the PDF's inode (a new file renamed into place),
// or a stand-in file's size.
struct FileMark {
  ino_t inode = 0;
  off_t size = -1;
  bool operator!=(const FileMark& o) const { return inode != o.inode || size != o.size; }
};

FileMark MarkOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_size};
}

void Pause() {
  timespec pause{0, 100'000};
  nanosleep(&pause, nullptr);
}

// Waits (polling, 0.1 ms) until the file's mark differs from `before`; the seconds since `start`.
double WaitForChange(Child& child, const std::string& path, const FileMark& before, double start) {
  for (;;) {
    Drain(child);
    if (MarkOf(path) != before) return Now() - start;
    if (Now() - start > 60) {
      std::fprintf(stderr, "pdfbench: %s did not change\n", path.c_str());
      std::exit(1);
    }
    Pause();
  }
}

// Waits until the program has read all its input and waits for more: it waits for a key.
void WaitForKeyWait(Child& child) {
  const double start = Now();
  const std::string wchan = "/proc/" + std::to_string(child.pid) + "/wchan";
  for (;;) {
    Drain(child);
    int unread = 0;
    ioctl(child.unread, FIONREAD, &unread);
    std::ifstream in(wchan);
    std::string waiting;
    in >> waiting;
    if (unread == 0 && waiting.find("poll") != std::string::npos) return;
    if (Now() - start > 60) {
      std::fprintf(stderr, "pdfbench: the program does not wait for a key (%s)\n", waiting.c_str());
      std::exit(1);
    }
    Pause();
  }
}

// The run at the keyboard: the form, then COPIES - 1 carbon copies, each timed from the menu's
// choice to the file written.
std::vector<double> KeyboardOnce(const std::string& program, const std::string& form, const std::string& file,
                                const std::string& printer, int copies) {
  unlink(file.c_str());
  Child child = Start({program, form}, printer, true);
  std::vector<double> times;
  for (int copy = 1; copy <= copies; ++copy) {
    FileMark before = MarkOf(file);
    // Answered to the last field, or at the menu, the program waits for the key that prints.
    if (copy == 1) {
      for (size_t k = 0; k + 1 < std::size(kAnswers); ++k) Type(child.input, std::string(kAnswers[k]) + "\r");
    }
    WaitForKeyWait(child);
    child.shown.clear();
    const double start = Now();
    Type(child.input, copy == 1 ? std::string(kAnswers[std::size(kAnswers) - 1]) + "\r" : std::string("c\r"));
    times.push_back(WaitForChange(child, file, before, start));
  }
  Type(child.input, "e\r");
  close(child.input);
  for (int status = 0; waitpid(child.pid, &status, WNOHANG) == 0;) {
    Drain(child);
    Pause();
  }
  close(child.output);
  close(child.unread);
  return times;
}


// The median of three runs, printout by printout.
std::vector<double> KeyboardRun(const std::string& program, const std::string& form, const std::string& file,
                                const std::string& printer, int copies) {
  std::vector<std::vector<double>> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(KeyboardOnce(program, form, file, printer, copies));
  std::vector<double> times;
  for (size_t k = 0; k < static_cast<size_t>(copies); ++k)
    times.push_back(Median({runs[0][k], runs[1][k], runs[2][k]}));
  return times;
}

int Keyboard(const std::string& program, const std::string& form, const std::string& work, int copies) {
  const std::string pdf = work + "/kb.pdf";
  const std::string standIn = work + "/kb.txt";
  std::vector<double> toPdf = KeyboardRun(program, form, pdf, "pdf:" + pdf, copies);
  std::vector<double> toFile = KeyboardRun(program, form, standIn, standIn, copies);
  std::printf("Median of 3 runs, printout by printout.\n\n");
  std::printf("| printout | to a PDF (all printouts so far rewritten) | to a stand-in file |\n|---:|---:|---:|\n");
  for (int k : {1, 2, 10, 25, 50, 75, 100, 200, 500, 1000}) {
    if (k > copies) break;
    std::printf("| %d | %.1f ms | %.2f ms |\n", k, toPdf[static_cast<size_t>(k - 1)] * 1e3,
                toFile[static_cast<size_t>(k - 1)] * 1e3);
  }
  const size_t first = std::min<size_t>(100, toPdf.size());
  std::vector<double> firstPdf(toPdf.begin(), toPdf.begin() + static_cast<long>(first));
  std::printf("\nfirst %zu printouts to a PDF: median %.1f ms, slowest %.1f ms (the bound is 100 ms)\n", first,
              Median(firstPdf) * 1e3, *std::max_element(firstPdf.begin(), firstPdf.end()) * 1e3);
  return 0;
}

struct BatchFigures {
  double wall = 0, cpu = 0;
  long peakKb = 0;
  int status = -1;
};

BatchFigures BatchOnce(const std::string& program, const std::string& form, const std::string& data,
                       const std::string& file, const std::string& printer) {
  unlink(file.c_str());
  double start = Now();
  Child child = Start({program, "--answers", data, form}, printer, false);
  int status = 0;
  rusage usage{};
  wait4(child.pid, &status, 0, &usage);
  BatchFigures f;
  f.wall = Now() - start;
  f.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  f.peakKb = usage.ru_maxrss;
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

// The median of kRuns runs, figure by figure.
constexpr int kRuns = 5;
BatchFigures BatchRun(const std::string& program, const std::string& form, const std::string& data,
                      const std::string& file, const std::string& printer) {
  std::vector<BatchFigures> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(BatchOnce(program, form, data, file, printer));
  auto median = [&](auto field) {
    std::vector<double> v;
    for (const BatchFigures& f : runs) v.push_back(static_cast<double>(f.*field));
    return Median(v);
  };
  BatchFigures f;
  f.wall = median(&BatchFigures::wall);
  f.cpu = median(&BatchFigures::cpu);
  f.peakKb = static_cast<long>(median(&BatchFigures::peakKb));
  f.status = 0;
  for (const BatchFigures& r : runs) f.status = std::max(f.status, r.status);
  return f;
}

int Batch(const std::string& program, const std::string& form, const std::string& work, const std::vector<int>& sizes) {
  std::printf("Median of %d runs of each.\n\n", kRuns);
  std::printf(
      "| forms | printer | status | wall | CPU | CPU per form | peak RSS |\n|---:|---|---:|---:|---:|---:|---:|\n");
  std::vector<std::pair<int, double>> pageCosts;
  for (int n : sizes) {
    const std::string data = work + "/a" + std::to_string(n) + ".csv";
    {
      std::ofstream csv(data);
      csv << "Name,Street,City,State,\"Phone (home, work)\",Date of birth\n";
      for (int row = 1; row <= n; ++row) {
        csv << "Person " << row << ",1 High Street,Springfield,IL,555-0100,1980-02-29\n";
      }
    }
    const std::string pdf = work + "/b.pdf";
    const std::string standIn = work + "/b.txt";
    BatchFigures toFile = BatchRun(program, form, data, standIn, standIn);
    BatchFigures toPdf = BatchRun(program, form, data, pdf, "pdf:" + pdf);
    for (const auto& [name, f] : {std::pair<const char*, BatchFigures>{"stand-in file", toFile}, {"PDF", toPdf}}) {
      std::printf("| %d | %s | %d | %.3f s | %.3f s | %.2f ms | %ld KB |\n", n, name, f.status, f.wall, f.cpu,
                  f.cpu / n * 1e3, f.peakKb);
    }
    if (toFile.status != 0 || toPdf.status != 0) {
      std::fprintf(stderr, "pdfbench: a batch of %d forms ended with %d (stand-in file) and %d (PDF)\n", n,
                   toFile.status, toPdf.status);
      return 1;
    }
    pageCosts.emplace_back(n, (toPdf.cpu - toFile.cpu) / n);
  }
  std::printf("\nCPU of a PDF page (one form, one page), beyond the same form to a stand-in file:");
  for (const auto& [n, cost] : pageCosts) std::printf(" %d forms %.2f ms;", n, cost * 1e3);
  std::printf(" (the bound is 20 ms)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // A closed standard stream would make a pipe's end descriptor 0, 1 or 2 and be lost in the child.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "keyboard") return Keyboard(args[1], args[2], args[3], std::stoi(args[4]));
  if (args.size() >= 5 && args[0] == "batch") {
    std::vector<int> sizes;
    for (size_t i = 4; i < args.size(); ++i) sizes.push_back(std::stoi(args[i]));
    return Batch(args[1], args[2], args[3], sizes);
  }
  std::fprintf(stderr, "usage: pdfbench keyboard PROGRAM FORM WORK COPIES | batch PROGRAM FORM WORK N...\n");
  return 2;
}
