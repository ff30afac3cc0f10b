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
