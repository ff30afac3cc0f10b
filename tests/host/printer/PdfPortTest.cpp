// PdfPort: when the PDF file is written in an interactive run and in a batch, and that the file of
// the name is only ever the program's own.
#include "host/printer/PdfPort.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "devices/PrinterChannel.h"
#include "fakes/ExpectRaises.h"
#include "host/printer/PrinterPorts.h"
#include "PrinterFixtures.h"

namespace {

namespace fs = std::filesystem;
using runtime::ErrorNumber;

using fixtures::TempDir;

// The names in the folder, the hidden ones too.
std::vector<std::string> NamesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The pages pdfinfo counts in `pdf`, -1 when it is no PDF it can read.
int PageCount(const std::string& pdf) {
  FILE* pipe = ::popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
  std::string info;
  char buffer[1024];
  for (size_t n; (n = ::fread(buffer, 1, sizeof buffer, pipe)) > 0;) info.append(buffer, n);
  ::pclose(pipe);
  std::smatch match;
  return std::regex_search(info, match, std::regex("Pages: +(\\d+)")) ? std::stoi(match[1]) : -1;
}

void PrintCopy(devices::PrinterChannel& channel, const std::string& title) {
  channel.PrintLine("");
  channel.PrintLine(title);
  channel.PrintLine("\f");
  channel.EndOfJob();
}

TEST(PdfPortTest, ABatchWritesTheFileOnceAtTheEndOfTheRun) {
  TempDir dir;
  const std::string pdf = dir / "batch.pdf";
  auto port = host::MakePrinterPort(("pdf:" + pdf).c_str(), host::PrintRun::Batch);
  devices::PrinterChannel channel(*port);
  for (int copy = 1; copy <= 3; ++copy) {
    PrintCopy(channel, "copy " + std::to_string(copy));
    EXPECT_FALSE(fs::exists(pdf)) << "written at copy " << copy;
  }
  channel.EndOfRun();
  EXPECT_EQ(PageCount(pdf), 3);
  channel.Close();
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"batch.pdf"});
}

// The hidden file beside a name as long as a name may be is still a name the system takes; a
// longer name is no printer, as for a file standing in for one.
TEST(PdfPortTest, ANameAsLongAsTheSystemTakesIsWrittenALongerOneIsNoPrinter) {
  TempDir dir;
  const std::string name = std::string(251, 'n') + ".pdf";
  auto port = host::MakePrinterPort(("pdf:" + (dir / name)).c_str());
  devices::PrinterChannel channel(*port);
  PrintCopy(channel, "long");
  EXPECT_EQ(PageCount(dir / name), 1);
  channel.Close();
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{name});

  auto longer = host::MakePrinterPort(("pdf:" + (dir / ("n" + name))).c_str());
  devices::PrinterChannel refused(*longer);
  ExpectRaises(ErrorNumber::DeviceUnavailable, PrintCopy(refused, "longer"));
  refused.Close();
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{name});
}

// The batch's one writing at its end is its only one: once it has failed (and the run is told that
// no form was printed), the close does not write the file after all.
TEST(PdfPortTest, ABatchsFileThatFailedAtTheEndIsNotWrittenAtTheClose) {
  TempDir dir;
  const std::string pdf = dir / "batch.pdf";
  auto port = host::MakePrinterPort(("pdf:" + pdf).c_str(), host::PrintRun::Batch);
  devices::PrinterChannel channel(*port);
  PrintCopy(channel, "copy");
  std::ofstream(pdf) << "another program's";
  ExpectRaises(ErrorNumber::FileAlreadyExists, channel.EndOfRun());
  fs::remove(pdf);
  channel.Close();
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{});
}

TEST(PdfPortTest, ARunEndedByAnErrorWritesWhatWasPrintedAtTheClose) {
  for (auto run : {host::PrintRun::Interactive, host::PrintRun::Batch}) {
    SCOPED_TRACE(run == host::PrintRun::Batch ? "batch" : "interactive");
    TempDir dir;
    const std::string pdf = dir / "broken.pdf";
    auto port = host::MakePrinterPort(("pdf:" + pdf).c_str(), run);
    devices::PrinterChannel channel(*port);
    PrintCopy(channel, "whole");
    channel.PrintLine("");
    channel.PrintLine("broken off");  // an error ends the run here: no form feed, no EndOfRun
    channel.Close();
    EXPECT_EQ(PageCount(pdf), 2);
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"broken.pdf"});
  }
}

TEST(PdfPortTest, AtTheKeyboardAFileThatTookTheNameIsNeverReplaced) {
  TempDir dir;
  const std::string pdf = dir / "forms.pdf";
  auto port = host::MakePrinterPort(("pdf:" + pdf).c_str());
  devices::PrinterChannel channel(*port);
  PrintCopy(channel, "first");
  ASSERT_EQ(PageCount(pdf), 1);

  // Moved away, it is made again with every printout so far.
  fs::rename(pdf, dir / "moved.pdf");
  PrintCopy(channel, "second");
  EXPECT_EQ(PageCount(pdf), 2);
  EXPECT_EQ(PageCount(dir / "moved.pdf"), 1);

  // Another file in its place is kept, and the printout fails with "File already exists".
  fs::remove(pdf);
  std::ofstream(pdf) << "another program's";
  ExpectRaises(ErrorNumber::FileAlreadyExists, PrintCopy(channel, "third"));
  std::ifstream kept(pdf);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "another program's");
  channel.Close();
  EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"forms.pdf", "moved.pdf"}));
}

}  // namespace
