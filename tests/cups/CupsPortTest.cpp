// The spooler port for real: jobs through a private spooler whose queue captures what it gets.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/PrinterChannel.h"
#include "fakes/ExpectRaises.h"
#include "fakes/StringPort.h"
#include "host/printer/PrinterPorts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One job as the queue captured it: the contents of its .bin file, and the document type from the
// .type file beside it.
struct Job {
  std::string bytes;
  std::string type;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each test looks only at jobs that appeared since it began. The ids already in the capture
// directory go into seen_ at the start, and NewJobs adds those it returns, so one test can ask
// several times.
class CupsPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* queue = std::getenv("ORBIQUIL_CUPS_QUEUE");
    const char* out = std::getenv("ORBIQUIL_CUPS_OUT");
    // The skip returns from SetUp before the null pointers could be made into strings, and gtest
    // then does not run the test body.
    if (queue == nullptr || out == nullptr) GTEST_SKIP() << "run under tests/cups/private-cupsd.sh";
    queue_ = queue;
    out_ = out;
    seen_ = JobIds();
  }

  // The ids of the jobs captured so far.
  std::set<int> JobIds() const {
    std::set<int> ids;
    for (const auto& entry : fs::directory_iterator(out_)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("job-", 0) == 0 && entry.path().extension() == ".bin") {
        // The conversion stops at the first non-digit, so "job-12.bin" gives 12. The ids are kept
        // as numbers in a set, which puts job 10 after job 9, where file names would sort the
        // other way.
        ids.insert(std::stoi(name.substr(4)));
      }
    }
    return ids;
  }

  // Waits for `count` jobs beyond those seen before, and gives them in the order submitted; then
  // waits a little more to see that no further job comes.
  std::vector<Job> NewJobs(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<int> fresh;
    for (;;) {
      fresh.clear();
      for (int id : JobIds()) {
        if (!seen_.count(id)) fresh.push_back(id);
      }
      // With a count of 0 this ends on the first pass, and the 300 ms wait below is then the whole
      // test for unwanted jobs. If jobs are missing, the loop gives up after 10 seconds and the
      // short list makes the caller's size check fail.
      if (fresh.size() >= count || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(20ms);
    }
    if (fresh.size() == count) {
      std::this_thread::sleep_for(300ms);
      for (int id : JobIds()) {
        if (!seen_.count(id) && std::find(fresh.begin(), fresh.end(), id) == fresh.end()) {
          // A late extra job is added to the result and not dropped, so that the caller's check of
          // the number of jobs fails on it.
          fresh.push_back(id);
        }
      }
    }
    std::vector<Job> jobs;
    for (int id : fresh) {
      seen_.insert(id);
      fs::path base = fs::path(out_) / ("job-" + std::to_string(id));
      std::string type = ReadWhole(base.string() + ".type");
      if (!type.empty() && type.back() == '\n') type.pop_back();
      jobs.push_back({ReadWhole(base.string() + ".bin"), type});
    }
    return jobs;
  }

  std::string queue_, out_;
  std::set<int> seen_;
};

// The same calls on a channel over a string port and on one over the spooler.
template <typename Calls>
void PrintBoth(const std::string& setting, fakes::StringPort& expected, Calls calls) {
  // The calls run twice, so they must do the same each time. The string port records what the
  // channel hands over as jobs, which gives the expected bytes without spelling them out. The real
  // port is declared before its channel and so outlives it, and Close submits whatever is still
  // pending.
  devices::PrinterChannel reference(expected);
  calls(reference);
  reference.Close();
  auto port = host::MakePrinterPort(setting.c_str());
  devices::PrinterChannel channel(*port);
  calls(channel);
  channel.Close();
}

TEST_F(CupsPortTest, RawJobsCarryExactlyTheBytesOfEachCopy) {
  std::string everyByte;
  // Sends each byte value from 0 to 255, control codes included, because a raw job must not
  // translate or drop any of them.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  fakes::StringPort expected;
  PrintBoth("cups-raw:" + queue_, expected, [&](devices::PrinterChannel& channel) {
    channel.PrintLine(everyByte);
    channel.PrintLine("\f");
    channel.EndOfJob();
    channel.EndOfJob();  // nothing since the last: no job
    channel.PrintText("Name: ");
    channel.PrintLine("J. Smith");
    channel.PrintLine("\f");
    channel.EndOfJob();
  });
  ASSERT_EQ(expected.jobs.size(), 2u);
  std::vector<Job> jobs = NewJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(jobs[i].bytes, expected.jobs[i]);
    EXPECT_EQ(jobs[i].type, "application/vnd.cups-raw");
  }
}

TEST_F(CupsPortTest, TextJobIsUtf8WithItsLineControls) {
  fakes::StringPort expected;
  PrintBoth("cups:" + queue_, expected, [&](devices::PrinterChannel& channel) {
    // The text job is converted from the PC character set to UTF-8: 0x82 becomes C3 A9, 0xB0
    // becomes E2 96 91, and the control code 1 becomes the three bytes of its glyph. CR LF and the
    // form feed stay controls.
    channel.PrintLine("caf\x82 \xb0 \x01");
    channel.PrintLine("\f");
    channel.EndOfJob();
  });
  std::vector<Job> jobs = NewJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  // The line end after the final form feed is left out: it would start a sheet of its own.
  EXPECT_EQ(jobs[0].bytes, "caf\xc3\xa9 \xe2\x96\x91 \xe2\x98\xba\r\n\f");
  EXPECT_EQ(jobs[0].type, "text/plain");
}

TEST_F(CupsPortTest, BatchRunIsOneJobHandedOverAtItsEnd) {
  const struct {
    const char* scheme;
    const char* bytes;  // of the one job
  } cases[] = {
      // Raw: exactly the copies' bytes. Text: each page ends at its form feed, so the next copy's
      // page starts as a job of its own would.
      {"cups-raw:", "\r\nA\r\n\f\r\n\r\nB\r\n\f\r\n"},
      {"cups:", "\r\nA\r\n\f\r\nB\r\n\f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    auto port = host::MakePrinterPort((c.scheme + queue_).c_str(), host::PrintRun::Batch);
    devices::PrinterChannel channel(*port);
    for (const char* copy : {"A", "B"}) {
      channel.PrintLine("");
      channel.PrintLine(copy);
      channel.PrintLine("\f");
      channel.EndOfJob();
    }
    EXPECT_TRUE(NewJobs(0).empty());  // nothing handed over before the run's end
    channel.EndOfRun();
    channel.Close();
    std::vector<Job> jobs = NewJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].bytes, c.bytes);
  }
}

TEST_F(CupsPortTest, SpoolerWordsAreTakenInAnyCase) {
  const struct {
    std::string setting;
    const char* type;
  } cases[] = {{"CUPS-RAW:" + queue_, "application/vnd.cups-raw"}, {"Cups:" + queue_, "text/plain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    fakes::StringPort expected;
    PrintBoth(c.setting, expected, [&](devices::PrinterChannel& channel) { channel.PrintLine("any case"); });
    std::vector<Job> jobs = NewJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].bytes, "any case\r\n");
    EXPECT_EQ(jobs[0].type, c.type);
  }
}

TEST_F(CupsPortTest, CopyBrokenOffIsSubmittedAtCloseAsFarAsItGot) {
  fakes::StringPort expected;
  PrintBoth("cups-raw:" + queue_, expected, [&](devices::PrinterChannel& channel) {
    channel.PrintLine("first copy");
    channel.EndOfJob();
    channel.PrintLine("");
    // No line end and no EndOfJob follow, so the Close in PrintBoth must submit this piece. The
    // job holds the empty line's CR LF and the text, with nothing added after it.
    channel.PrintText("Service Req");
  });
  std::vector<Job> jobs = NewJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].bytes, "first copy\r\n");
  EXPECT_EQ(jobs[1].bytes, "\r\nService Req");
}

TEST_F(CupsPortTest, DefaultDestinationTakesATextJob) {
  fakes::StringPort expected;
  PrintBoth("cups", expected, [&](devices::PrinterChannel& channel) { channel.PrintLine("default"); });
  std::vector<Job> jobs = NewJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].bytes, "default\r\n");
  EXPECT_EQ(jobs[0].type, "text/plain");
}

TEST_F(CupsPortTest, MissingQueueIsNoPrinter) {
  for (const char* setting : {"cups:no-such-queue", "cups-raw:no-such-queue", "cups-raw:bad/name"}) {
    SCOPED_TRACE(setting);
    auto port = host::MakePrinterPort(setting);
    devices::PrinterChannel channel(*port);
    // The setting is accepted when the port is made, and the error comes with the first printing.
    // Close must then still work on the failed channel, and no job may have reached the queue.
    ExpectRaises(runtime::ErrorNumber::DeviceUnavailable, channel.PrintLine("x"));
    channel.Close();
  }
  EXPECT_TRUE(NewJobs(0).empty());
}

// Stops the spooler for the life of the object: it still holds its socket but answers nothing.
class StoppedSpooler {
 public:
  StoppedSpooler() {
    const char* pid = std::getenv("ORBIQUIL_CUPSD_PID");
    pid_ = pid == nullptr ? 0 : std::atoi(pid);
    // The test for a positive id matters: kill with 0 would signal the test's own process group,
    // and a negative number also addresses groups of processes.
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  // Resuming in the destructor covers the early returns of a skip or a failed ASSERT as well; a
  // spooler left stopped would hold up the tests after this one.
  ~StoppedSpooler() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  bool Stopped() const { return pid_ > 0; }

 private:
  pid_t pid_;
};

TEST_F(CupsPortTest, SpoolerThatStopsAnsweringCostsOnlyItsTimeout) {
  auto port = host::MakePrinterPort(("cups-raw:" + queue_).c_str());
  devices::PrinterChannel channel(*port);
  // Printed while the spooler still answers, so the port is already in use and the timeout falls
  // on submitting the job. The second port, made below, meets the stopped spooler when it opens
  // and must report failure within the same limit.
  channel.PrintLine("held up");
  {
    StoppedSpooler stopped;
    if (!stopped.Stopped()) GTEST_SKIP() << "no spooler process to stop";
    auto start = std::chrono::steady_clock::now();
    ExpectRaises(runtime::ErrorNumber::DeviceTimeout, channel.EndOfJob());
    EXPECT_LT(std::chrono::steady_clock::now() - start, host::kSpoolerTimeout + 3s);

    start = std::chrono::steady_clock::now();
    auto another = host::MakePrinterPort(("cups:" + queue_).c_str());
    EXPECT_FALSE(another->Open());
    EXPECT_LT(std::chrono::steady_clock::now() - start, host::kSpoolerTimeout + 3s);
  }
  // Runs after the block has let the spooler continue, so a second submission of the held-up job
  // would get through and be seen by the check below.
  channel.Close();
  EXPECT_TRUE(NewJobs(0).empty());  // the held-up job is not submitted again
}

}  // namespace
