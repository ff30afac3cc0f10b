// Tests for the terminal key decoder: byte strings in, PC keys out.
#include "host/terminal/KeyDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "fakes/KeyNames.h"
#include "fakes/RecordingDisplay.h"
#include "fakes/ScriptedKeys.h"

namespace host {
namespace {

using console::ExtendedKey;
using console::Key;

using fakes::KeyNames;

// The decoder keeps no clock; the tests give it times counted from here.
constexpr KeyDecoder::Clock::time_point kStart{};

std::vector<Key> Drain(KeyDecoder& decoder) {
  std::vector<Key> keys;
  while (auto key = decoder.Next()) keys.push_back(*key);
  return keys;
}

std::vector<Key> DecodeAll(KeyDecoder& decoder, std::string_view bytes) {
  decoder.Feed(bytes, kStart);
  return Drain(decoder);
}

constexpr Key C(int code) { return Key::Char(static_cast<std::uint8_t>(code)); }
constexpr Key X(ExtendedKey key, int number = 0) { return Key::Ext(key, static_cast<std::uint8_t>(number)); }
constexpr Key kOther = X(ExtendedKey::Other);
constexpr Key kUntypable = X(ExtendedKey::Untypable);

struct Row {
  std::string bytes;
  std::vector<Key> keys;
};

void ExpectRows(const std::vector<Row>& rows, const std::vector<KeyString>& strings = {}) {
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.bytes));
    KeyDecoder decoder(strings);
    EXPECT_EQ(KeyNames(DecodeAll(decoder, row.bytes)), KeyNames(row.keys));
    EXPECT_FALSE(decoder.HasPartial());
  }
}

TEST(KeyDecoder, ControlBytesAndText) {
  ExpectRows({
      {"a", {C('a')}},
      {"Az9 ~", {C('A'), C('z'), C('9'), C(' '), C('~')}},
      {"\r", {C(13)}},
      {"\n", {C(10)}},  // Ctrl-J and Ctrl-Enter, not Enter
      {"\t", {C(9)}},
      {"\x03", {C(3)}},
      {"\x01\x1a", {C(1), C(26)}},
      {"\x1c\x1d\x1f", {C(28), C(29), C(31)}},
      {std::string(1, '\0'), {X(ExtendedKey::Ctrl2)}},
      {"\x7f", {C(8)}},  // Backspace, whichever of the two the terminal sends
      {"\b", {C(8)}},
  });
}

// Backspace is whatever the terminal sends for it: DEL, Ctrl-H, or the erase character of the
// terminal's settings, given as a one-byte key string. Ctrl-Backspace types 127 only from the forms
// that report it as a key of its own.
TEST(KeyDecoder, BackspaceWhateverTheEraseCharacter) {
  struct EraseRow {
    const char* name;
    std::vector<KeyString> strings;
    Key ctrlW;  // what Ctrl-W (23) gives
  };
  const EraseRow erases[] = {
      {"no erase character", {}, C(23)},
      {"erase DEL", {{"\x7f", C(8)}}, C(23)},
      {"erase Ctrl-H", {{"\b", C(8)}}, C(23)},
      {"erase Ctrl-W", {{"\x17", C(8)}}, C(8)},
      {"erase disabled (NUL)", {{std::string(1, '\0'), C(8)}}, C(23)},
      {"erase CR is still Enter", {{"\r", C(8)}}, C(23)},
  };
  for (const auto& erase : erases) {
    SCOPED_TRACE(erase.name);
    ExpectRows(
        {
            {"\b", {C(8)}},
            {"\x7f", {C(8)}},
            {"\x17", {erase.ctrlW}},
            {"\r", {C(13)}},
            {"\x1b[127;5u", {C(127)}},     // Ctrl-Backspace
            {"\x1b[8;5u", {C(127)}},
            {"\x1b[27;5;127~", {C(127)}},
            {"\x1b[27;5;8~", {C(127)}},
            {"\x1b[127u", {C(8)}},         // plain and shifted Backspace in the same forms
            {"\x1b[8u", {C(8)}},
            {"\x1b[127;2u", {C(8)}},
            {"\x1b[27;2;8~", {C(8)}},
            {"\x1b[127;3u", {kOther}},     // Alt-Backspace
            {"\x1b\x7f", {kOther}},
            {"\x1b\b", {kOther}},
        },
        erase.strings);
  }
}

// The same bytes through the line entry: what reaches the line, with each erase character.
TEST(KeyDecoder, BackspaceAndCtrlBackspaceReachTheLine) {
  const char* const erases[] = {"\x7f", "\b", "\x17"};
  struct LineRow {
    std::string bytes;
    std::string line;
  };
  const LineRow rows[] = {
      {"\x7f", "ab"},
      {"\b", "ab"},
      {"\x1b[127;5u", "abc\x7f"},
      {"\x1b[8;5u", "abc\x7f"},
      {"\x1b[27;5;127~", "abc\x7f"},
      {"\x1b[27;5;8~", "abc\x7f"},
  };
  for (const char* erase : erases) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::PrintToString(std::string(erase)) + " " + testing::PrintToString(row.bytes));
      KeyDecoder decoder({{erase, C(8)}});
      fakes::ScriptedKeys keys;
      for (const Key& key : DecodeAll(decoder, "abc" + row.bytes + "\r")) keys.Press(key);
      fakes::RecordingDisplay display;
      console::TextScreen screen{display, nullptr, 5, 1};
      console::LineEditor editor{screen, keys};
      EXPECT_EQ(editor.ReadLine(""), row.line);
      // The house glyph shows only for the character 127.
      EXPECT_EQ(screen.CellAt(5, 4).character, row.line.size() == 4 ? 127 : ' ');
    }
  }
}

TEST(KeyDecoder, CursorAndEditingKeys) {
  ExpectRows({
      {"\x1b[A", {X(ExtendedKey::Up)}},        {"\x1bOA", {X(ExtendedKey::Up)}},
      {"\x1b[B", {X(ExtendedKey::Down)}},      {"\x1bOB", {X(ExtendedKey::Down)}},
      {"\x1b[C", {X(ExtendedKey::Right)}},     {"\x1bOC", {X(ExtendedKey::Right)}},
      {"\x1b[D", {X(ExtendedKey::Left)}},      {"\x1bOD", {X(ExtendedKey::Left)}},
      {"\x1b[H", {X(ExtendedKey::Home)}},      {"\x1bOH", {X(ExtendedKey::Home)}},
      {"\x1b[1~", {X(ExtendedKey::Home)}},     {"\x1b[7~", {X(ExtendedKey::Home)}},
      {"\x1b[F", {X(ExtendedKey::End)}},       {"\x1bOF", {X(ExtendedKey::End)}},
      {"\x1b[4~", {X(ExtendedKey::End)}},      {"\x1b[8~", {X(ExtendedKey::End)}},
      {"\x1b[2~", {X(ExtendedKey::Insert)}},   {"\x1b[3~", {X(ExtendedKey::Delete)}},
      {"\x1b[5~", {X(ExtendedKey::PageUp)}},   {"\x1b[6~", {X(ExtendedKey::PageDown)}},
      {"\x1b[Z", {X(ExtendedKey::ShiftTab)}},
      {"\x1b[1;5D", {X(ExtendedKey::CtrlLeft)}},   {"\x1b[1;5C", {X(ExtendedKey::CtrlRight)}},
      {"\x1b[1;5H", {X(ExtendedKey::CtrlHome)}},   {"\x1b[1;5F", {X(ExtendedKey::CtrlEnd)}},
      {"\x1b[4;5~", {X(ExtendedKey::CtrlEnd)}},    {"\x1b[5;5~", {X(ExtendedKey::CtrlPageUp)}},
      {"\x1b[6;5~", {X(ExtendedKey::CtrlPageDown)}},
      {"\x1bOd", {X(ExtendedKey::CtrlLeft)}},      {"\x1b[7^", {X(ExtendedKey::CtrlHome)}},  // rxvt
      // Other modifiers, and Ctrl with keys that have no Ctrl form, are keys the line entry ignores.
      {"\x1b[1;2D", {kOther}}, {"\x1b[1;3A", {kOther}}, {"\x1b[1;5A", {kOther}},
      {"\x1b[3;5~", {kOther}}, {"\x1b[3$", {kOther}},  {"\x1b[1;6D", {kOther}},
      {"\x1bOM", {C(13)}},     {"\x1bOq", {C('1')}},   // keypad in application mode
  });
}

TEST(KeyDecoder, FunctionKeys) {
  ExpectRows({
      {"\x1bOP", {X(ExtendedKey::Function, 1)}},   {"\x1bOS", {X(ExtendedKey::Function, 4)}},
      {"\x1b[11~", {X(ExtendedKey::Function, 1)}}, {"\x1b[14~", {X(ExtendedKey::Function, 4)}},
      {"\x1b[15~", {X(ExtendedKey::Function, 5)}}, {"\x1b[17~", {X(ExtendedKey::Function, 6)}},
      {"\x1b[21~", {X(ExtendedKey::Function, 10)}}, {"\x1b[23~", {X(ExtendedKey::Function, 11)}},
      {"\x1b[24~", {X(ExtendedKey::Function, 12)}},
      {"\x1b[[A", {X(ExtendedKey::Function, 1)}},  {"\x1b[[E", {X(ExtendedKey::Function, 5)}},
      {"\x1b[1;2P", {X(ExtendedKey::ModifiedFunction, 1)}},
      {"\x1b[1;5S", {X(ExtendedKey::ModifiedFunction, 4)}},
      {"\x1b[15;5~", {X(ExtendedKey::ModifiedFunction, 5)}},
      {"\x1b[24;3~", {X(ExtendedKey::ModifiedFunction, 12)}},
      {"\x1bO5P", {X(ExtendedKey::ModifiedFunction, 1)}},
      {"\x1b[25~", {X(ExtendedKey::ModifiedFunction, 3)}},
      {"\x1b[11^", {X(ExtendedKey::ModifiedFunction, 1)}},
      {"\x1b\x1bOP", {X(ExtendedKey::ModifiedFunction, 1)}},  // Alt as an ESC prefix
      {"\x1b[1;5R", {X(ExtendedKey::ModifiedFunction, 3)}},   // no report expected: Ctrl-F3
  });
}

TEST(KeyDecoder, AltAndModifiedCharacters) {
  ExpectRows({
      {"\x1b" "a", {X(ExtendedKey::Alt)}},    {"\x1bZ", {X(ExtendedKey::Alt)}},
      {"\x1b" "5", {X(ExtendedKey::Alt)}},    {"\x1b-", {X(ExtendedKey::Alt)}},
      {"\x1b=", {X(ExtendedKey::Alt)}},       {"\x1b,", {kOther}},
      {"\x1b\x7f", {kOther}},                 // Alt-Backspace
      {"\x1b\r", {kOther}},                   {"\x1b\xc3\xa9", {kOther}},  // Alt-é
      {"\x1b\x1b[A", {kOther}},               // Alt-Up
      {"\x1b\x1bx", {C(27), X(ExtendedKey::Alt)}},
      {"\x1b[13;5u", {C(10)}},                {"\x1b[27;5;13~", {C(10)}},  // Ctrl-Enter
      {"\x1b[13u", {C(13)}},                  {"\x1b[9;2u", {X(ExtendedKey::ShiftTab)}},
      {"\x1b[97;5u", {C(1)}},                 {"\x1b[97;3u", {X(ExtendedKey::Alt)}},
      {"\x1b[97;2u", {C('A')}},               {"\x1b[50;5u", {X(ExtendedKey::Ctrl2)}},
      {"\x1b[233u", {C(130)}},                {"\x1b[97;9u", {kOther}},     // Super-a
  });
}

// Typed characters in UTF-8: code page 437's own are typed, every other one and every broken
// sequence is one Untypable key (one beep), and nothing of them is typed.
TEST(KeyDecoder, Utf8) {
  const Key u = kUntypable;
  ExpectRows({
      {"\xc3\xa9\xc3\xbc\xc2\xa3\xe2\x96\x91", {C(130), C(129), C(156), C(176)}},  // é ü £ ░
      {"\xe2\x8c\x82", {C(127)}},           // ⌂
      {"\xc2\xa0", {C(255)}},               // no-break space
      {"x\xe2\x82\xacy", {C('x'), u, C('y')}},  // € has no code
      {"\xe2\x99\xaa", {u}},                // ♪ shows code 13, but typing it is not Enter
      {"\xe2\x98\xba", {u}},                // ☺
      {"\xf0\x9f\x98\x80", {u}},            // an emoji
      {"\xc2\x85", {u}},                    // a C1 control
      // Broken sequences, one beep each: a stray or overlong byte, a surrogate, past U+10FFFF.
      {"\x80", {u}}, {"\xff", {u}}, {"\x80\x80", {u, u}}, {"\xc0\xaf", {u, u}},
      {"\xed\xa0\x80", {u, u, u}},
      {"\xf4\x90\x80\x80", {u, u, u, u}},
      {"\xc3(", {u, C('(')}},                // the byte that broke it is read afresh
      {"\xe2\x82" "a", {u, C('a')}},
      {"\xe2\x82\xc3\xa9", {u, C(130)}},
      {"\x1b[233u", {C(130)}},               // é reported as a key code
      {"\x1b[8364u", {u}},                   // € likewise
  });
}

// In a locale of another set the same keys come as that set's bytes.
TEST(KeyDecoder, TypedCharactersInTheLocalesSet) {
  const Key u = kUntypable;
  struct SetRow {
    const char* codeset;
    std::vector<Row> rows;
  };
  const SetRow sets[] = {
      {"ISO-8859-1", {{"J\xe9r\xf4me", {C('J'), C(130), C('r'), C(147), C('m'), C('e')}},
                      {"\xa3\xa0", {C(156), C(255)}},
                      {"\xa4\x85", {u, u}},          // ¤ and a C1 control have no place
                      {"\xc3\xa9", {u, u}}}},  // UTF-8 é read as Latin-1: Ã and ©, which it lacks
      {"ISO-8859-15", {{"\xa4", {u}}, {"\xe9", {C(130)}}}},  // € has no place
      {"KOI8-R", {{"\x80\xc1", {C(196), u}}}},            // ─ and a Cyrillic a
      {"ANSI_X3.4-1968", {{"caf\xe9!", {C('c'), C('a'), C('f'), u, C('!')}}}},  // the C locale
      {"EUC-JP", {{"\xa1\xf2x", {C(156), C('x')}}, {"\xa4\xa2", {u}}, {"\xff", {u}}}},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.codeset);
    for (const auto& row : set.rows) {
      SCOPED_TRACE(testing::PrintToString(row.bytes));
      KeyDecoder decoder({}, CharsetToCp437(set.codeset));
      EXPECT_EQ(KeyNames(DecodeAll(decoder, row.bytes)), KeyNames(row.keys));
      EXPECT_FALSE(decoder.HasPartial());
    }
  }
  // A character of several bytes split over two reads joins up; left unfinished it is one beep.
  KeyDecoder decoder({}, CharsetToCp437("EUC-JP"));
  decoder.Feed("\xa1", kStart);
  EXPECT_TRUE(decoder.HasPartial());
  decoder.Feed("\xf2\xa1", kStart);
  EXPECT_EQ(KeyNames(Drain(decoder)), KeyNames({C(156)}));
  decoder.Advance(kStart + KeyDecoder::kEscapeWait);
  EXPECT_EQ(KeyNames(Drain(decoder)), KeyNames({u}));
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  ExpectRows({
      {"\x1b[?1;2c", {kOther}},               // a device attributes answer
      {"\x1b[<0;10;5M", {kOther}},            // a mouse report
      {"\x1b[99~x", {kOther, C('x')}},
      {"\x1b[1;2;3;4;5X", {kOther}},
      {"\x1b[1 q", {kOther}},                 // an intermediate byte
      {"\x1b[12\rz", {kOther, C(13), C('z')}},  // broken off by a control byte
      {"\x1b[12\x1b[A", {kOther, X(ExtendedKey::Up)}},
      {"\x1b[[z", {kOther}},
      {"\x1bOz", {kOther}},
      {"\x1b[200~hi\r\x1b[201~", {C('h'), C('i'), C(13)}},  // bracketed paste: the content only
      {"\x1b[I\x1b[O", {kOther, kOther}},     // focus reports
      {"\x1b[99999999999999999999~", {kOther}},
      {"\x1b[" + std::string(200, '1') + "~x", {kOther, C('x')}},  // overlong, dropped to its end
  });
}

TEST(KeyDecoder, KeysComeOutInTheOrderTyped) {
  KeyDecoder decoder;
  EXPECT_EQ(KeyNames(DecodeAll(decoder, "ab\x1b[Ac\x1b[3~\r")),
            KeyNames({C('a'), C('b'), X(ExtendedKey::Up), C('c'), X(ExtendedKey::Delete), C(13)}));
}

// What waits for more bytes, and what the end of the escape wait makes of it.
TEST(KeyDecoder, PartialSequencesWaitForFlush) {
  struct PartialRow {
    std::string bytes;
    std::vector<Key> before;
    std::vector<Key> after;
  };
  const PartialRow rows[] = {
      {"\x1b", {}, {C(27)}},
      {"a\x1b", {C('a')}, {C(27)}},
      {"\x1b\x1b", {}, {C(27), C(27)}},
      {"\x1b[", {}, {}},
      {"\x1b[1;5", {}, {}},
      {"\x1b[[", {}, {}},
      {"\x1bO", {}, {X(ExtendedKey::Alt)}},  // Alt-O after all
      {"\x1bO5", {}, {}},
      {"\x1b\x1b[", {}, {}},
      {"\xc3", {}, {kUntypable}},  // an unfinished character: one beep
      {"\xe2\x96", {}, {kUntypable}},
      {"x\xf0\x9f\x98", {C('x')}, {kUntypable}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.bytes));
    KeyDecoder decoder;
    EXPECT_EQ(KeyNames(DecodeAll(decoder, row.bytes)), KeyNames(row.before));
    EXPECT_TRUE(decoder.HasPartial());
    decoder.FlushPending();
    EXPECT_EQ(KeyNames(Drain(decoder)), KeyNames(row.after));
    EXPECT_FALSE(decoder.HasPartial());
    // Nothing of the dropped sequence lingers to spoil the next key.
    EXPECT_EQ(KeyNames(DecodeAll(decoder, "q")), KeyNames({C('q')}));
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsJoinUp) {
  const std::vector<std::vector<std::string>> rows = {
      {"\x1b", "[A"}, {"\x1b[", "1;5D"}, {"\x1b[1;", "5", "D"}, {"\x1b", "O", "P"},
      {"\x1b", "\x1b", "[A"},
  };
  const Key expected[] = {X(ExtendedKey::Up), X(ExtendedKey::CtrlLeft), X(ExtendedKey::CtrlLeft),
                          X(ExtendedKey::Function, 1), kOther};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const auto& chunk : rows[i]) {
      decoder.Feed(chunk, kStart);
      for (const Key& key : Drain(decoder)) keys.push_back(key);
    }
    EXPECT_EQ(KeyNames(keys), KeyNames({expected[i]}));
  }

  KeyDecoder decoder;
  decoder.Feed("\xc3", kStart);
  decoder.Feed("\xa9", kStart);
  EXPECT_EQ(KeyNames(Drain(decoder)), KeyNames({C(130)}));
}

// The escape wait, counted from the last bytes fed: bytes at a time, or none (the caller's Advance).
TEST(KeyDecoder, EscapeWaitEndsAtItsDeadline) {
  using std::chrono::milliseconds;
  struct Step {
    int at;  // milliseconds after the start
    std::optional<std::string> bytes;  // empty: no byte came up to `at`
  };
  struct WaitRow {
    std::vector<Step> steps;
    std::vector<Key> keys;
    bool partial;
  };
  const std::optional<std::string> none;
  const WaitRow rows[] = {
      {{{0, "\x1b"}, {49, none}}, {}, true},
      {{{0, "\x1b"}, {50, none}}, {C(27)}, false},
      {{{0, "\x1b"}, {50, none}, {60, "x"}}, {C(27), C('x')}, false},  // Esc, then x: two keys
      {{{0, "\x1b"}, {30, "["}, {60, none}}, {}, true},                // the wait starts afresh
      {{{0, "\x1b"}, {30, "["}, {80, none}}, {}, false},               // and drops the broken CSI
      {{{0, "\x1b"}, {200, "[A"}}, {X(ExtendedKey::Up)}, false},       // bytes read late still join
      {{{0, "\x1bO"}, {50, none}}, {X(ExtendedKey::Alt)}, false},
      {{{0, "\xc3"}, {50, none}}, {kUntypable}, false},  // an unfinished character: one beep
      {{{0, "a"}, {500, none}}, {C('a')}, false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    KeyDecoder decoder;
    for (const auto& step : rows[i].steps) {
      const auto now = kStart + milliseconds(step.at);
      if (step.bytes) {
        decoder.Feed(*step.bytes, now);
        EXPECT_EQ(decoder.EscapeDeadline(),
                  decoder.HasPartial() ? std::optional(now + KeyDecoder::kEscapeWait) : std::nullopt);
      } else {
        decoder.Advance(now);
      }
    }
    EXPECT_EQ(KeyNames(Drain(decoder)), KeyNames(rows[i].keys));
    EXPECT_EQ(decoder.HasPartial(), rows[i].partial);
  }
}

TEST(KeyDecoder, OverlongSequenceSpreadOverReadsIsDropped) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[" + std::string(100, '1'), kStart);
  decoder.Feed(std::string(100, ';'), kStart);
  decoder.Feed("2~z", kStart);
  EXPECT_EQ(KeyNames(Drain(decoder)), KeyNames({kOther, C('z')}));
}

TEST(KeyDecoder, CursorReportIsTakenApartFromTheKeys) {
  KeyDecoder decoder;
  decoder.ExpectCursorReport();
  decoder.Feed("ab\x1b[12;", kStart);
  EXPECT_TRUE(decoder.HasPartial());
  EXPECT_FALSE(decoder.TakeCursorReport());
  decoder.Feed("34Rc", kStart);
  EXPECT_EQ(KeyNames(Drain(decoder)), KeyNames({C('a'), C('b'), C('c')}));
  EXPECT_EQ(decoder.TakeCursorReport(), (std::pair{12, 34}));
  EXPECT_FALSE(decoder.TakeCursorReport());

  // Once the report has come, the same bytes on row 1 are Ctrl-F3 again.
  EXPECT_EQ(KeyNames(DecodeAll(decoder, "\x1b[1;5R")), KeyNames({X(ExtendedKey::ModifiedFunction, 3)}));
}

TEST(KeyDecoder, ModeAnswersGiveNoKeyAndAreNoted) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.ModeReport(69));
  EXPECT_EQ(KeyNames(DecodeAll(decoder, "a\x1b[?69;2$yb\x1b[?7;1$y")), KeyNames({C('a'), C('b')}));
  EXPECT_EQ(decoder.ModeReport(69), 2);
  EXPECT_EQ(decoder.ModeReport(7), 1);
  EXPECT_FALSE(decoder.ModeReport(25));
  // A later answer replaces the earlier one; however many modes come, only a few are kept.
  DecodeAll(decoder, "\x1b[?69;1$y");
  EXPECT_EQ(decoder.ModeReport(69), 1);
  for (int mode = 100; mode < 200; ++mode) DecodeAll(decoder, "\x1b[?" + std::to_string(mode) + ";2$y");
  EXPECT_EQ(decoder.ModeReport(69), 1);
  EXPECT_FALSE(decoder.ModeReport(199));
  // An answer of another shape is swallowed and noted nowhere.
  EXPECT_EQ(KeyNames(DecodeAll(decoder, "\x1b[?70;1;1$yc")), KeyNames({C('c')}));
  EXPECT_FALSE(decoder.ModeReport(70));
}

TEST(KeyDecoder, ExpectedReportWinsOverKeyStrings) {
  // Shift-F3 in xterm's key strings has the shape of a report on row 1, column 2.
  KeyDecoder decoder({{"\x1b[1;2R", X(ExtendedKey::ModifiedFunction, 3)}});
  decoder.ExpectCursorReport();
  EXPECT_TRUE(DecodeAll(decoder, "\x1b[1;2R").empty());
  EXPECT_EQ(decoder.TakeCursorReport(), (std::pair{1, 2}));
}

TEST(KeyDecoder, LateReportGivesNoKey) {
  KeyDecoder decoder;
  EXPECT_EQ(KeyNames(DecodeAll(decoder, "\x1b[24;1Rx")), KeyNames({C('x')}));
  EXPECT_EQ(decoder.TakeCursorReport(), (std::pair{24, 1}));
}

TEST(KeyDecoder, GivenKeyStringsComeFirst) {
  ExpectRows(
      {
          {"\x1b\t", {X(ExtendedKey::ShiftTab)}},  // the linux console's Shift-Tab
          {"\x1b[A", {X(ExtendedKey::Up)}},
          {"\x1b[E", {X(ExtendedKey::Home)}},
          {"\b", {C(8)}},
          {"\x7f", {C(8)}},
          {"x", {C('x')}},    // a string that does not begin with ESC is not taken
      },
      {{"\x1b\t", X(ExtendedKey::ShiftTab)},
       {"\x1b[E", X(ExtendedKey::Home)},
       {"\b", C(8)},
       {"x", X(ExtendedKey::Up)}});
}

}  // namespace
}  // namespace host
