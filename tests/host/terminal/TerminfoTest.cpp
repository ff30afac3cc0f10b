// Tests for what the program reads from terminfo: the key strings and the display's capabilities.
#include "host/terminal/Terminfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/KeyNames.h"
#include "host/terminal/KeyDecoder.h"

namespace host {
namespace {

using console::ExtendedKey;
using console::Key;
using fakes::KeyNames;

constexpr Key C(int code) { return Key::Char(static_cast<std::uint8_t>(code)); }
constexpr Key X(ExtendedKey key, int number = 0) { return Key::Ext(key, static_cast<std::uint8_t>(number)); }

constexpr KeyDecoder::Clock::time_point kStart{};

std::vector<Key> DecodeAll(KeyDecoder& decoder, std::string_view bytes) {
  decoder.Feed(bytes, kStart);
  std::vector<Key> keys;
  while (auto key = decoder.Next()) keys.push_back(*key);
  return keys;
}

struct TerminalRow {
  const char* term;
  std::string bytes;
  Key key;
};

// Each terminal's own strings, as terminfo gives them, and the keys they must give.
TEST(Terminfo, KeyStringsOfEachTerminal) {
  const TerminalRow rows[] = {
      {"xterm-256color", "\x1bOP", X(ExtendedKey::Function, 1)},
      {"xterm-256color", "\x1bOH", X(ExtendedKey::Home)},
      {"xterm-256color", "\x1bOF", X(ExtendedKey::End)},
      {"xterm-256color", "\x1b[1;5D", X(ExtendedKey::CtrlLeft)},
      {"xterm-256color", "\x1b[24~", X(ExtendedKey::Function, 12)},
      {"tmux-256color", "\x1bOP", X(ExtendedKey::Function, 1)},
      {"tmux-256color", "\x1b[1~", X(ExtendedKey::Home)},
      {"tmux-256color", "\x1b[4~", X(ExtendedKey::End)},
      {"tmux-256color", "\x1b[Z", X(ExtendedKey::ShiftTab)},
      {"screen", "\x1bOP", X(ExtendedKey::Function, 1)},
      {"screen", "\x1b[1~", X(ExtendedKey::Home)},
      {"screen", "\x1b[3~", X(ExtendedKey::Delete)},
      {"linux", "\x1b[[A", X(ExtendedKey::Function, 1)},
      {"linux", "\x1b[[E", X(ExtendedKey::Function, 5)},
      {"linux", "\x1b[1~", X(ExtendedKey::Home)},
      {"linux", "\x1b\t", X(ExtendedKey::ShiftTab)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.term) + " " + testing::PrintToString(row.bytes));
    const auto strings = ReadTerminfo(-1, row.term).keyStrings;
    EXPECT_NE(std::find(strings.begin(), strings.end(), KeyString{row.bytes, row.key}), strings.end());
    KeyDecoder decoder(strings);
    EXPECT_EQ(KeyNames(DecodeAll(decoder, row.bytes)), KeyNames({row.key}));
  }
}

// Whatever a terminal's strings are, none of them may come out as typed characters.
TEST(Terminfo, NoKeyStringIsTyped) {
  for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux", "rxvt-unicode"}) {
    const auto strings = ReadTerminfo(-1, term).keyStrings;
    EXPECT_FALSE(strings.empty()) << term;
    for (const auto& [bytes, key] : strings) {
      SCOPED_TRACE(std::string(term) + " " + testing::PrintToString(bytes));
      KeyDecoder decoder(strings);
      EXPECT_EQ(KeyNames(DecodeAll(decoder, bytes)), KeyNames({key}));
      // The usual forms alone already read xterm's, tmux's and screen's strings the same way.
      if (std::string_view(term) != "linux" && std::string_view(term) != "rxvt-unicode") {
        KeyDecoder plain;
        EXPECT_EQ(KeyNames(DecodeAll(plain, bytes)), KeyNames({key}));
      }
    }
  }
}

TEST(Terminfo, UnknownTerminalGivesNothingAndPrintsNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ReadTerminfo(-1, "no-such-terminal-here").keyStrings.empty());
  EXPECT_FALSE(ReadTerminfo(-1, "no-such-terminal-here").known);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  KeyDecoder decoder(ReadTerminfo(-1, "no-such-terminal-here").keyStrings);
  EXPECT_EQ(KeyNames(DecodeAll(decoder, "\x1b[A\x7f\b")), KeyNames({X(ExtendedKey::Up), C(8), C(8)}));
}

TEST(Terminfo, CapabilitiesOfEachTerminal) {
  const auto xterm = ReadTerminfo(-1, "xterm-256color");
  ASSERT_TRUE(xterm.known);
  EXPECT_EQ(xterm.colours, 256);
  EXPECT_TRUE(xterm.backColourErase);
  EXPECT_EQ(xterm.hideCursor, "\x1b[?25l");
  EXPECT_EQ(xterm.enterLineDrawing, "\x1b(0");
  EXPECT_EQ(xterm.exitLineDrawing, "\x1b(B");
  ASSERT_TRUE(xterm.cursorAddress);
  EXPECT_EQ(ExpandTerminfo(*xterm.cursorAddress, 4, 9), "\x1b[5;10H");
  ASSERT_TRUE(xterm.lineDrawingPairs);
  EXPECT_NE(xterm.lineDrawingPairs->find("qq"), std::string::npos);  // the horizontal line

  // vt100: no colours, its line-drawing set by shifts, and padding that is taken out.
  const auto vt100 = ReadTerminfo(-1, "vt100");
  ASSERT_TRUE(vt100.known);
  EXPECT_EQ(vt100.colours, std::nullopt);
  EXPECT_FALSE(vt100.backColourErase);
  EXPECT_EQ(vt100.cursorAddress, "\x1b[%i%p1%d;%p2%dH");
  EXPECT_EQ(vt100.enterLineDrawing, "\x0e");
  EXPECT_EQ(vt100.exitLineDrawing, "\x0f");
  EXPECT_EQ(vt100.enableLineDrawing, "\x1b(B\x1b)0");  // G1 named as the line-drawing set first
  EXPECT_TRUE(vt100.autoWrap);
  EXPECT_FALSE(ReadTerminfo(-1, "vt52").autoWrap);

  // dumb: no cursor addressing, no line drawing.
  const auto dumb = ReadTerminfo(-1, "dumb");
  ASSERT_TRUE(dumb.known);
  EXPECT_EQ(dumb.cursorAddress, std::nullopt);
  EXPECT_EQ(dumb.lineDrawingPairs, std::nullopt);
  EXPECT_EQ(dumb.bell, "\a");
}

}  // namespace
}  // namespace host

// terminfo's header defines macros named after its capabilities, so it comes after the tests above.
#include <term.h>

namespace host {
namespace {

// Reading leaves whatever terminal was current as it was, and keeps none of its own loaded.
TEST(Terminfo, ReadingKeepsTheCurrentTerminal) {
  EXPECT_TRUE(ReadTerminfo(-1, "xterm-256color").known);
  EXPECT_FALSE(ReadTerminfo(-1, "xterm-256color").keyStrings.empty());
  EXPECT_EQ(cur_term, nullptr);

  int status = 0;
  ASSERT_EQ(setupterm("linux", -1, &status), 0);
  TERMINAL* const loaded = cur_term;
  EXPECT_TRUE(ReadTerminfo(-1, "xterm-256color").known);
  EXPECT_FALSE(ReadTerminfo(-1, "xterm-256color").keyStrings.empty());
  EXPECT_EQ(cur_term, loaded);
  EXPECT_STREQ(tigetstr("kf1"), "\x1b[[A");
  del_curterm(set_curterm(nullptr));
}

}  // namespace
}  // namespace host
