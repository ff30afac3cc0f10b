// InputFileTest: file numbers, devices, host reads and the item limits, over an in-memory host.
#include "devices/InputFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/ExpectRaises.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/ScriptedKeys.h"

namespace devices {

void PrintTo(const ReadingPlace& place, std::ostream* out) {
  *out << place.itemsRead << " items read, the last from offset " << place.lastItemStart;
}

namespace {

using runtime::ErrorNumber;
using runtime::Text;

class InputFileTest : public ::testing::Test {
 protected:
  // Items read one after another, testing for the end after each, as the definition loader does.
  std::vector<Text> ReadAll(int fileNumber = 1) {
    std::vector<Text> items;
    do items.push_back(files.ReadItem(fileNumber));
    while (!files.AtEndOfFile(fileNumber));
    return items;
  }

  fakes::FakeFileSystem fileSystem;
  fakes::ScriptedKeys keys;
  InputFiles files{fileSystem, keys};
};

TEST_F(InputFileTest, FileNumbers) {
  fileSystem.AddFile("FORM.CFG", "A\r\n");
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.OpenInput(0, "FORM.CFG"));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.OpenInput(256, "FORM.CFG"));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.OpenInput(1, ""));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.ReadItem(1));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.AtEndOfFile(1));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.ReadItem(0));

  files.OpenInput(1, "FORM.CFG");
  files.OpenInput(255, "form.cfg");
  ExpectRaises(ErrorNumber::FileAlreadyOpen, files.OpenInput(1, "FORM.CFG"));
  EXPECT_EQ(fileSystem.OpenHandles(), 2);

  files.CloseFile({1, 2, 0, 300});  // numbers not open, or out of range, are passed over
  EXPECT_EQ(fileSystem.OpenHandles(), 1);
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.ReadItem(1));
  files.OpenInput(1, "FORM.CFG");
  EXPECT_EQ(files.ReadItem(1), "A");
  files.CloseFile();
  EXPECT_EQ(fileSystem.OpenHandles(), 0);
}

// The name's rules that need no lookup are checked before the number, and the number before the
// device is opened. A name the 8.3 rules refuse is looked up as given, so only that lookup can
// find it bad.
TEST_F(InputFileTest, OrderOfChecks) {
  ExpectRaises(ErrorNumber::BadFileName, files.OpenInput(0, "\tFORM.CFG"));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.OpenInput(0, "A.CFG B.CFG"));
  ExpectRaises(ErrorNumber::BadFileName, files.OpenInput(1, "A.CFG B.CFG"));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.OpenInput(0, "LPT1:"));
  ExpectRaises(ErrorNumber::BadFileNameOrNumber, files.OpenInput(0, "NOSUCH.CFG"));
  fileSystem.AddFile("FORM.CFG", "A");
  files.OpenInput(1, "FORM.CFG");
  ExpectRaises(ErrorNumber::FileAlreadyOpen, files.OpenInput(1, "PIPE:"));
  EXPECT_EQ(fileSystem.OpenHandles(), 1);
}

TEST_F(InputFileTest, DevicesThatCannotBeRead) {
  const std::pair<const char*, ErrorNumber> rows[] = {
      {"SCRN:", ErrorNumber::BadFileMode},   {"cons:", ErrorNumber::BadFileMode},
      {"LPT1:", ErrorNumber::BadFileMode},   {"lpt2:", ErrorNumber::BadFileMode},
      {"LPT3:x", ErrorNumber::BadFileMode},  {"PIPE:", ErrorNumber::DeviceUnavailable},
      {"COM1:", ErrorNumber::FileNotFound},  // no such port on this host
  };
  for (const auto& [name, error] : rows) {
    SCOPED_TRACE(name);
    ExpectRaises(error, files.OpenInput(1, name));
  }
  ExpectRaises(ErrorNumber::BadFileName, files.OpenInput(1, "KYBD:" + std::string(125, 'x')));
  files.OpenInput(1, "KYBD:" + std::string(124, 'x'));
}

TEST_F(InputFileTest, KeyboardDevice) {
  using console::ExtendedKey;
  using console::Key;
  keys.Type("Name,").Press(ExtendedKey::Up).Type("\x1A").Enter().Type("\nCity").Enter().Type("Last");
  files.OpenInput(1, "kybd:");
  EXPECT_EQ(files.ReadItem(1), "Name");
  EXPECT_EQ(files.ReadItem(1), "\x1A");  // extended keys give nothing; Ctrl-Z is a character here
  EXPECT_EQ(files.ReadItem(1), "City");  // no LF is looked for after Enter on a device
  ExpectRaises(ErrorNumber::IllegalFunctionCall, files.AtEndOfFile(1));
  EXPECT_EQ(files.ReadItem(1), "Last");  // the end of the keys ends the item
  ExpectRaises(ErrorNumber::InputPastEndOfFile, files.ReadItem(1));
  EXPECT_EQ(keys.Remaining(), 0u);
}

TEST_F(InputFileTest, BreakKeysOnKeyboardDevice) {
  for (console::Key key : {console::Key::Char(3), console::Key::Ext(console::ExtendedKey::CtrlBreak)}) {
    SCOPED_TRACE(key.character);
    fakes::ScriptedKeys typed;
    typed.Type("ab").Press(key);
    InputFiles input(fileSystem, typed);
    input.OpenInput(1, "KYBD:");
    try {
      input.ReadItem(1);
      ADD_FAILURE() << "no break";
    } catch (const runtime::ProgramEnd& end) {
      EXPECT_EQ(end.Kind(), runtime::EndKind::Break);
    }
  }
}

TEST_F(InputFileTest, SerialPorts) {
  fakes::FakeFileSystem::File& port = fileSystem.AddSerialPort(2, "AT\r\nOK");
  files.OpenInput(1, "COM2:1200,E,7,2");
  EXPECT_TRUE(port.switchedToRaw);
  EXPECT_EQ(port.settings, (SerialSettings{1200, Parity::Even, 7, 2}));
  EXPECT_EQ(files.ReadItem(1), "AT");
  EXPECT_FALSE(files.AtEndOfFile(1));  // no LF is looked for after CR on a device: it is still there
  EXPECT_EQ(files.ReadItem(1), "OK");
  files.CloseFile();

  ExpectRaises(ErrorNumber::IllegalFunctionCall, files.OpenInput(1, "COM2:fast"));
  port.settingsRefused = true;
  ExpectRaises(ErrorNumber::IllegalFunctionCall, files.OpenInput(1, "COM2:"));
  port.rawRefused = true;
  ExpectRaises(ErrorNumber::DeviceIOError, files.OpenInput(1, "COM2:"));
  EXPECT_EQ(fileSystem.OpenHandles(), 0);
}

// A file name the host opens as a character device: one byte per read, Ctrl-Z is data, and no
// byte is asked for before an item needs it.
TEST_F(InputFileTest, CharacterDeviceByFileName) {
  fakes::FakeFileSystem::File& device = fileSystem.AddDevice("DEV\\TTY", "A\x1A,B\r\nC");
  files.OpenInput(1, "\\dev\\tty");
  EXPECT_TRUE(device.switchedToRaw);
  EXPECT_EQ(files.ReadItem(1), "A\x1A");
  EXPECT_EQ(fileSystem.ReadSizes().size(), 3u);
  EXPECT_EQ(files.ReadItem(1), "B");  // ended at CR LF: the LF is looked for on a file name
  EXPECT_EQ(fileSystem.ReadSizes().size(), 6u);
  EXPECT_FALSE(files.AtEndOfFile(1));
  EXPECT_EQ(fileSystem.ReadSizes().size(), 7u);
  EXPECT_EQ(files.ReadItem(1), "C");
  EXPECT_TRUE(files.AtEndOfFile(1));
  for (std::size_t size : fileSystem.ReadSizes()) EXPECT_EQ(size, 1u);
  files.CloseFile();

  device.rawRefused = true;
  ExpectRaises(ErrorNumber::DeviceIOError, files.OpenInput(1, "\\DEV\\TTY"));
  EXPECT_EQ(fileSystem.OpenHandles(), 0);
}

// Disk files are read in blocks of 512 bytes, whatever the host delivers per read.
TEST_F(InputFileTest, BlocksAndShortReads) {
  const std::string first(700, 'a');
  const std::string second(100, 'b');
  for (std::size_t mostPerRead : {std::size_t{0}, std::size_t{7}}) {
    SCOPED_TRACE(mostPerRead);
    fakes::FakeFileSystem::File& file = fileSystem.AddFile("BIG.TXT", first + "\r\n" + second + "\r\n\x1A junk");
    file.mostPerRead = mostPerRead;
    files.OpenInput(1, "BIG.TXT");
    EXPECT_EQ(ReadAll(), (std::vector<Text>{first, second}));
    files.CloseFile();
  }
  for (std::size_t size : fileSystem.ReadSizes()) EXPECT_EQ(size, 512u);
}

// Where each item begins, whether it is read or passed over: the rules that end an item and those
// that join lines into one decide it, and the blanks in front of an item are not its own.
TEST_F(InputFileTest, WhereItemsBegin) {
  struct Row {
    std::string content;
    std::vector<std::pair<std::uint64_t, Text>> items;  // where each began, and its text
    bool blanksAtEnd = false;                            // the next read raises "Input past end of file"
  };
  const Row rows[] = {
      {"Name, Address\r\n", {{0, "Name"}, {6, "Address"}}},
      {"  \"Name\"  ,x\r\n", {{2, "Name"}, {11, "x"}}},
      {"\"A\"B", {{0, "A"}, {3, "B"}}},  // the character after a closing quote begins the next item
      {"\"Name\",\r\nx\r\n", {{0, "Name"}, {7, ""}, {9, "x"}}},
      {"\"Q\"   ", {{0, "Q"}}},
      {"\"open\r\nrest", {{0, "open\r\nrest"}}},
      {"a,,b,", {{0, "a"}, {2, ""}, {3, "b"}}},
      {"A\r\r\nB\r\n", {{0, "A"}, {2, ""}, {4, "B"}}},
      {"\n\nA\r\n", {{0, "A"}}},  // dropped LFs still begin the item
      {"A\n\rB\r\n", {{0, "AB"}}},
      {std::string("A\n\0\rB\r\nC", 9), {{0, "AB"}, {7, "C"}}},
      {"Title\nName\nAddress\n", {{0, "TitleNameAddress"}}},
      {"\t\"AB,C\"\r\n", {{0, "AB"}, {5, "C\""}}},
      {std::string("\0\0", 2), {{0, ""}}},
      {"Na\x1Ame\r\n", {{0, "Na"}}},
      {"Last\r\n   ", {{0, "Last"}}, true},
      {std::string(600, ' ') + "X,Y", {{600, "X"}, {602, "Y"}}},  // offsets run on across blocks
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.content));
    fileSystem.AddFile("ITEMS.TXT", row.content);
    files.OpenInput(1, "ITEMS.TXT");
    files.OpenInput(2, "ITEMS.TXT");
    for (std::size_t i = 0; i < row.items.size(); ++i) {
      const ReadingPlace place{i + 1, row.items[i].first};
      ASSERT_FALSE(files.AtEndOfFile(1));
      EXPECT_EQ(files.ReadItem(1), row.items[i].second);
      EXPECT_EQ(files.PlaceOf(1), place);
      ASSERT_TRUE(files.SkipItem(2));
      EXPECT_EQ(files.PlaceOf(2), place);
    }
    EXPECT_EQ(files.AtEndOfFile(1), !row.blanksAtEnd);
    if (row.blanksAtEnd) {
      ExpectRaises(ErrorNumber::InputPastEndOfFile, files.ReadItem(1));
      EXPECT_FALSE(files.SkipItem(2));
      EXPECT_EQ(files.PlaceOf(2).itemsRead, row.items.size());
    }
    EXPECT_TRUE(files.AtEndOfFile(2));
    files.CloseFile();
  }
}

TEST_F(InputFileTest, ItemLimit) {
  const std::string longest(runtime::kMaxTextLength, 'x');
  struct Row {
    std::string content;
    bool fits;
  };
  const Row rows[] = {
      {longest + "\r\n", true},
      {longest + "x\r\n", false},
      {"\"" + longest + "\"", true},
      {"\"" + longest + "x\"", false},
      {"   " + longest, true},          // blanks in front are skipped, not collected
      {longest + " ", false},           // blanks behind are collected before they are trimmed
      {"\t" + longest, false},          // a TAB in front is collected before it is trimmed
      {"\n" + longest + "\n\n", true},  // dropped LFs are not collected
      {std::string(3 * runtime::kMaxTextLength, '\0') + longest, true},
      {std::string(3 * runtime::kMaxTextLength, ' ') + longest, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content.size());
    fileSystem.AddFile("LONG.TXT", row.content);
    files.OpenInput(1, "LONG.TXT");
    if (row.fits) {
      EXPECT_EQ(files.ReadItem(1), longest);
    } else {
      ExpectRaises(ErrorNumber::IllegalFunctionCall, files.ReadItem(1));
    }
    // Passed over, an item keeps no text, so no length is too long.
    files.OpenInput(2, "LONG.TXT");
    EXPECT_TRUE(files.SkipItem(2));
    EXPECT_TRUE(files.AtEndOfFile(2));
    files.CloseFile();
  }
}

// What a failed read is raised as; the whole mapping from the host's failures is in the host's
// tests.
// On a character device or a pipe an item may take at most twice the longest text, dropped
// characters included, so that an endless stream of NULs or blanks cannot keep one read going for
// ever; a disk file is read to its end.
TEST_F(InputFileTest, EndlessStreamGuardOnDevicesOnly) {
  const std::size_t bound = 2 * runtime::kMaxTextLength;
  struct Row {
    std::string content;
    bool fitsOnDevice;
  };
  const Row rows[] = {
      {std::string(bound - 1, '\0') + "x", true},
      {std::string(bound, '\0') + "x", false},
      {std::string(bound, ' ') + "x", false},
      {std::string(bound, '\n') + "x", false},
      {"\"" + std::string(bound, '\0') + "x\"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.content.substr(row.content.size() - 3)));
    fileSystem.AddFile("DISK.TXT", row.content);
    fileSystem.AddDevice("DEV\\STREAM", row.content);
    files.OpenInput(1, "DISK.TXT");
    EXPECT_EQ(files.ReadItem(1), "x");
    files.OpenInput(2, "\\DEV\\STREAM");
    if (row.fitsOnDevice) {
      EXPECT_EQ(files.ReadItem(2), "x");
    } else {
      ExpectRaises(ErrorNumber::IllegalFunctionCall, files.ReadItem(2));
    }
    files.CloseFile();
  }
}

TEST_F(InputFileTest, ReadFailures) {
  struct Row {
    HostFailure failure;
    bool device;
    ErrorNumber error;
  };
  const Row rows[] = {
      {HostFailure::DeviceFault, false, ErrorNumber::PathFileAccessError},
      {HostFailure::Held, false, ErrorNumber::PermissionDenied},
      {HostFailure::DeviceFault, true, ErrorNumber::DeviceIOError},
      {HostFailure::Held, true, ErrorNumber::DeviceIOError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.failure));
    fakes::FakeFileSystem::File& file = fileSystem.AddFile("BAD.TXT", "AB,CD");
    file.characterDevice = row.device;
    file.readError = row.failure;
    file.readErrorAfter = 3;
    files.OpenInput(1, "BAD.TXT");
    EXPECT_EQ(files.ReadItem(1), "AB");
    ExpectRaises(row.error, files.ReadItem(1));
    files.CloseFile();
  }
}

TEST_F(InputFileTest, HostRefusalsOnOpen) {
  fileSystem.AddFile("FORMS\\FORM.CFG", "A").openError = HostFailure::AccessDenied;
  ExpectRaises(ErrorNumber::PathFileAccessError, files.OpenInput(1, "FORMS\\FORM.CFG"));
  ExpectRaises(ErrorNumber::FileNotFound, files.OpenInput(1, "FORMS\\OTHER.CFG"));
  ExpectRaises(ErrorNumber::PathNotFound, files.OpenInput(1, "NOWHERE\\FORM.CFG"));
  ExpectRaises(ErrorNumber::PathFileAccessError, files.OpenInput(1, "FORMS"));
  EXPECT_EQ(fileSystem.OpenHandles(), 0);
}

TEST_F(InputFileTest, CurrentDirectory) {
  fileSystem.SetCurrentDirectory(std::vector<std::string>{"home", "user"});
  fileSystem.AddFile("HOME\\FORM.CFG", "Up");
  files.OpenInput(1, "..\\form.cfg");
  EXPECT_EQ(fileSystem.LastPath()->directory, (std::vector<std::string>{"home"}));
  EXPECT_EQ(fileSystem.LastPath()->name, (std::vector<NameComponent>{{"FORM.CFG", "FORM.CFG"}}));
  EXPECT_EQ(files.ReadItem(1), "Up");
  ExpectRaises(ErrorNumber::BadFileName, files.OpenInput(2, "..\\..\\..\\FORM.CFG"));

  fileSystem.SetCurrentDirectory(std::nullopt);
  ExpectRaises(ErrorNumber::DeviceUnavailable, files.OpenInput(2, "FORM.CFG"));
  files.OpenInput(2, "\\home\\form.cfg");
  EXPECT_TRUE(fileSystem.LastPath()->directory.empty());
}

}  // namespace
}  // namespace devices
