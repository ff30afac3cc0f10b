// StandardOutput: the screen's text on a redirected standard output, in the locale's character set.
#include "host/terminal/StandardOutput.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "host/os/Descriptor.h"

namespace host {
namespace {

using namespace std::string_literals;

// What the output sends for `text`, written in pieces of `piece` bytes and flushed at the end.
std::string Sent(const char* codeset, std::string_view text, std::size_t piece = 1) {
  Descriptor file(memfd_create("standard-output", MFD_CLOEXEC));
  EXPECT_TRUE(file.Valid());
  {
    StandardOutput output(codeset, file.Get());
    for (std::size_t at = 0; at < text.size(); at += piece) output.Write(text.substr(at, piece));
  }
  std::string sent;
  char chunk[4096];
  ssize_t count = 0;
  for (off_t at = 0; (count = pread(file.Get(), chunk, sizeof chunk, at)) > 0; at += count) {
    sent.append(chunk, static_cast<std::size_t>(count));
  }
  return sent;
}

TEST(StandardOutput, TheScreensTextInTheLocalesSet) {
  struct Row {
    const char* codeset;
    std::string text;
    std::string sent;
  };
  const Row rows[] = {
      {"UTF-8", "M\x81ller\r\n", "M\u00FCller\r\n"},
      {"UTF-8", "\xC9\xCD\xBB \xB0\xFE\x9B", "\u2554\u2550\u2557 \u2591\u25A0\u00A2"},
      // The controls of a plain output stay: the bell, TAB, LF, VT, form feed and CR.
      {"UTF-8", "\a\t\n\v\f\r", "\a\t\n\v\f\r"},
      // Every other code is shown as on the screen: an Esc in a label starts no escape sequence.
      {"UTF-8", "\x1b[2J\x01\x08\x7f"s + '\0', "\u2190[2J\u263A\u25D8\u2302 "},
      {"ISO-8859-1", "Caf\x82 \x9C\xF8\xFF", "Caf\xE9 \xA3\xB0\xA0"},
      {"ISO-8859-1", "\xC9\xCD\xBB\x1b\x01", "+=+<o"},  // look-alikes, without the terminal's line drawing
      // KOI8-R's own bytes for these glyphs are C1 controls (0x9B CSI, 0x9D OSC, 0x90 DCS).
      {"KOI8-R", "\xF5" "2J\xFD\xB0\xC4\xCD", ")2J2#-\xA0"},
      // The C locale: every byte as it is, code page 437.
      {"ANSI_X3.4-1968", "M\x81ller\x1b\x9B\0\r\n"s, "M\x81ller\x1b\x9B\0\r\n"s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.codeset) + ": " + row.text);
    EXPECT_EQ(Sent(row.codeset, row.text), row.sent);
    EXPECT_EQ(Sent(row.codeset, row.text, row.text.size()), row.sent);
  }
}

TEST(StandardOutput, OutsideUtf8NoCodeIsSentAsAControlTheTextDidNotHold) {
  std::string every;
  for (int code = 0; code < 256; ++code) every += static_cast<char>(code);
  for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "KOI8-U", "CP1251"}) {
    SCOPED_TRACE(codeset);
    const std::string sent = Sent(codeset, every, every.size());
    // Each code one byte; only the six controls of a plain output are below 32, and none is a C1 control.
    ASSERT_EQ(sent.size(), every.size());
    for (std::size_t code = 0; code < sent.size(); ++code) {
      const auto byte = static_cast<unsigned char>(sent[code]);
      const bool control = code == 7 || (code >= 9 && code <= 13);
      EXPECT_EQ(byte < 0x20, control) << "code " << code;
      EXPECT_FALSE(byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) << "code " << code;
    }
  }
}

}  // namespace
}  // namespace host
