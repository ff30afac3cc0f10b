// CommandLine: the requests the command line makes, and the argument's characters from the locale.
#include "host/files/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::CommandLineRequest;
using host::ArgumentInCp437;
using host::CharsetToCp437;

TEST(CommandLineTest, RequestsAreWholeArguments) {
  const struct {
    std::vector<const char*> arguments;
    CommandLineRequest request;
  } cases[] = {
      {{}, CommandLineRequest::Form},
      {{"form.cfg"}, CommandLineRequest::Form},
      {{"--help"}, CommandLineRequest::Help},
      {{"--version"}, CommandLineRequest::Version},
      {{"form.cfg", "--version"}, CommandLineRequest::Version},
      {{"--help", "--version"}, CommandLineRequest::Help},  // the first decides
      {{"--version", "--help"}, CommandLineRequest::Version},
      {{"--HELP"}, CommandLineRequest::Form},
      {{"--helpme"}, CommandLineRequest::Form},
      {{"-h"}, CommandLineRequest::Help},
      {{"-H"}, CommandLineRequest::Form},
      {{"--check", "form.cfg"}, CommandLineRequest::Check},
      {{"form.cfg", "--check"}, CommandLineRequest::Check},
      {{"--check", "--help"}, CommandLineRequest::Check},
      {{"--version", "--check"}, CommandLineRequest::Version},
      {{"--check=form.cfg"}, CommandLineRequest::Form},
      {{"form.cfg --help"}, CommandLineRequest::Form},  // one argument with a blank in it
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"orbiquil"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string shown;
    for (const char* a : c.arguments) shown += std::string(a) + "|";
    SCOPED_TRACE(shown);
    EXPECT_EQ(host::RequestOf(static_cast<int>(argv.size()), argv.data()), c.request);
  }
}

// Options are whole arguments anywhere on the line, each value the argument after it; "--" ends
// them; every other argument is a word of the name.
TEST(CommandLineTest, OptionsAndTheName) {
  const struct {
    std::vector<const char*> arguments;
    const char* tail;
    const char* answers;  // null: not given
    int copies;
    const char* record;
    const char* fault;  // the start of the fault, "" for none
  } cases[] = {
      {{"--answers", "d.csv", "form.cfg"}, "form.cfg", "d.csv", 1, nullptr, ""},
      {{"form.cfg", "--copies", "3", "--answers", "-"}, "form.cfg", "-", 3, nullptr, ""},
      {{"my", "--record", "r.csv", "form.cfg"}, "my form.cfg", nullptr, 1, "r.csv", ""},
      {{"--answers", "--copies", "form.cfg"}, "form.cfg", "--copies", 1, nullptr, ""},  // a value as it stands
      {{"--check", "form.cfg", "--help"}, "form.cfg", nullptr, 1, nullptr, ""},
      {{"--", "--copies", "2"}, "--copies 2", nullptr, 1, nullptr, ""},
      {{"--copies", "1", "--", "--"}, "--", nullptr, 1, nullptr, ""},
      {{"--copies=2", "form.cfg"}, "--copies=2 form.cfg", nullptr, 1, nullptr, ""},
      {{"form.cfg", "--copies"}, "form.cfg", nullptr, 1, nullptr, "--copies needs a value"},
      {{"--copies", "0", "form.cfg"}, "form.cfg", nullptr, 1, nullptr, "--copies takes a number from 1 to 99"},
      {{"--copies", "100", "form.cfg"}, "form.cfg", nullptr, 1, nullptr, "--copies takes"},
      {{"--copies", "+2", "form.cfg"}, "form.cfg", nullptr, 1, nullptr, "--copies takes"},
      {{"--copies", "99", "form.cfg"}, "form.cfg", nullptr, 99, nullptr, ""},
      {{"--copies", "2", "--copies", "2", "f"}, "f", nullptr, 2, nullptr, "--copies is given twice"},
      {{"--answers", "a", "--answers", "b", "f"}, "f", "b", 1, nullptr, "--answers is given twice"},
      {{"--answers", "d.csv"}, "", "d.csv", 1, nullptr, "--answers needs the form definition"},
      {{"--from", "3", "f"}, "f", nullptr, 1, nullptr, "--from counts the records"},
      {{"--answers", "d", "--from", "0", "f"}, "f", "d", 1, nullptr, "--from takes"},
      {{"--answers", "d", "--prefill", "p", "f"}, "f", "d", 1, nullptr, "--prefill is for"},
      {{"--prefill", "-", "f"}, "f", nullptr, 1, nullptr, "--prefill needs a file name"},
      {{"--record", "-", "f"}, "f", nullptr, 1, "-", "--record needs a file name"},
      // Help and version answer whatever else the line holds.
      {{"--copies", "0", "--help"}, "", nullptr, 1, nullptr, "--copies takes"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"orbiquil"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string row;
    for (const char* a : c.arguments) row += std::string(a) + " ";
    SCOPED_TRACE(row);
    host::CommandLine line = host::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.tail, c.tail);
    EXPECT_EQ(line.answers.has_value(), c.answers != nullptr);
    if (line.answers && c.answers) {
      EXPECT_EQ(*line.answers, c.answers);
    }
    EXPECT_EQ(line.copies, c.copies);
    EXPECT_EQ(line.record.has_value(), c.record != nullptr);
    EXPECT_EQ(line.fault.rfind(c.fault, 0), 0u) << line.fault;
    if (*c.fault == '\0') {
      EXPECT_EQ(line.fault, "");
    }
  }
}

// A check names its definition as a run does, with its own word left out once.
TEST(CommandLineTest, CheckTailIsTheRunsTail) {
  const struct {
    std::vector<const char*> arguments;
    const char* tail;
  } cases[] = {
      {{"--check", "form.cfg"}, "form.cfg"},
      {{"form.cfg", "--check"}, "form.cfg"},
      {{"--check", "my", "form.cfg"}, "my form.cfg"},
      {{"--check", "--check"}, "--check"},
      {{"--check"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"orbiquil"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(host::CheckTail(static_cast<int>(argv.size()), argv.data()), c.tail);
  }
}

TEST(CommandLineTest, Utf8ArgumentBecomesPcCharacters) {
  const struct {
    const char* text;
    const char* cp437;
  } cases[] = {
      {"form.cfg", "form.cfg"},
      {"form\xc3\xa9.cfg", "form\x82.cfg"},     // é
      {"\xc2\xa3\xc2\xbd\xe2\x96\x91", "\x9c\xab\xb0"},  // £ ½ ░
      {"\xce\xb1\xce\xb2", "\xe0\xe1"},          // α, and β as the PC's sharp s
      {"a\tb\x7f", "a\tb\x7f"},                  // ASCII control characters as they are
      {"\xe2\x82\xac.cfg", "\x1a.cfg"},          // € is not in the PC set
      {"x\xe9y", "x\x1ay"},                      // a Latin-1 byte is no UTF-8 character
      {"x\xc3", "x\x1a"},                        // nor is a sequence cut short
      {"\xf0\x9f\x98\x80", "\x1a"},              // one substitute for one character
  };
  const CharsetToCp437 utf8("UTF-8");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ArgumentInCp437(c.text, utf8), c.cp437);
  }
}

// The C locale's set is ASCII: nothing from 128 up is a character of it.
TEST(CommandLineTest, AsciiLocaleHasNoCharactersAbove127) {
  const CharsetToCp437 ascii("ANSI_X3.4-1968");
  EXPECT_EQ(ArgumentInCp437("form.cfg", ascii), "form.cfg");
  EXPECT_EQ(ArgumentInCp437("form\x82.cfg", ascii), "form\x1a.cfg");
  EXPECT_EQ(ArgumentInCp437("form\xc3\xa9.cfg", ascii), "form\x1a\x1a.cfg");
}

}  // namespace
