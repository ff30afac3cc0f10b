// FileNamesTest: device names, the file-name rules and the serial settings, as tables.
#include "devices/FileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace devices {
namespace {

using runtime::ErrorNumber;

TEST(FileNames, SelectDevice) {
  struct Row {
    std::string name;
    std::optional<DeviceName> device;
    std::string settings;
  };
  const Row rows[] = {
      {"KYBD:", DeviceName::Keyboard, ""},
      {"kybd:", DeviceName::Keyboard, ""},
      {"Kybd:ignored", DeviceName::Keyboard, "ignored"},
      {"SCRN:", DeviceName::Screen, ""},
      {"cons:", DeviceName::Console, ""},
      {"LPT1:", DeviceName::Printer1, ""},
      {"LPT3:", DeviceName::Printer3, ""},
      {"PIPE:", DeviceName::Pipe, ""},
      {"com1:9600,n,8,1", DeviceName::Serial1, "9600,n,8,1"},
      {"COM2:", DeviceName::Serial2, ""},
      {"LPT1", std::nullopt, ""},      // no colon: a file name
      {"LPT4:", std::nullopt, ""},
      {"COM3:", std::nullopt, ""},
      {"KYB:", std::nullopt, ""},
      {"C:KYBD:", std::nullopt, ""},
      {" KYBD:", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<DeviceSelection> selected = SelectDevice(row.name);
    ASSERT_EQ(selected.has_value(), row.device.has_value());
    if (selected) {
      EXPECT_EQ(selected->device, *row.device);
      EXPECT_EQ(selected->settings, row.settings);
    }
  }
}

// Names against a current directory two deep; the result is the full name with the current
// directory left out, and how much of the current directory stays in front. A component the 8.3
// rules refuse stays as given, with no short form: it is found only by that name.
TEST(FileNames, MakeFullFileName) {
  struct Row {
    std::string name;
    std::string fullName;  // empty when an error is expected
    std::size_t directoryKept;
    bool refused = false;  // a component has no short form
    ErrorNumber error = ErrorNumber::IllegalFunctionCall;  // unused when fullName is given
  };
  const Row rows[] = {
      {"form.cfg", "C:\\FORM.CFG", 2},
      {"FORM.CFG EXTRA", "C:\\FORM.CFG", 2},
      {"FORM.CFG ", "C:\\FORM.CFG", 2},
      {"FORM.CFGXYZ", "C:\\FORM.CFG", 2},
      {"LONGFILENAME", "C:\\LONGFILE.NAM", 2},
      {"LONGFILENAMEXYZ", "C:\\LONGFILE.NAM", 2},
      {"LONGFILE.CFG", "C:\\LONGFILE.CFG", 2},
      {"MY FORM.CFG", "C:\\MY FORM.CFG", 2},
      {"FORM.", "C:\\FORM", 2},
      {"LPT1", "C:\\LPT1", 2},
      {"c:form.cfg", "C:\\FORM.CFG", 2},
      {"\\forms\\form.cfg", "C:\\FORMS\\FORM.CFG", 0},
      {"C:/forms/form.cfg", "C:\\FORMS\\FORM.CFG", 0},
      {"forms\\\\.\\form.cfg\\", "C:\\FORMS\\FORM.CFG", 2},
      {"a\\..\\b", "C:\\B", 2},
      {"..\\x", "C:\\X", 1},
      {"..\\..\\x", "C:\\X", 0},
      {"\\", "C:\\", 0},
      {"*\\form.cfg", "C:\\*\\FORM.CFG", 2},    // wildcards are refused in the last component only
      {"\xC3\x82.CFG", "C:\\\xC3\x82.CFG", 2},  // codes from 128 up are left as they are
      // Refused by the 8.3 rules: kept as given.
      {"A.CFG B.CFG", "C:\\A.CFG B.CFG", 2, true},
      {"LONGFILENAME.CFG", "C:\\LONGFILENAME.CFG", 2, true},
      {"notes.backup.txt", "C:\\NOTES.BACKUP.TXT", 2, true},
      {"*.CFG", "C:\\*.CFG", 2, true},
      {"FORM?.CFG", "C:\\FORM?.CFG", 2, true},
      {"FORM.CFG,", "C:\\FORM.CFG,", 2, true},
      {".CFG", "C:\\.CFG", 2, true},
      {"FORMS\\.CFG\\X", "C:\\FORMS\\.CFG\\X", 2, true},
      {"...", "C:\\...", 2, true},
      {"A\"B", "C:\\A\"B", 2, true},
      {"A+B", "C:\\A+B", 2, true},
      {"AB:C", "C:\\AB:C", 2, true},
      {"C::B", "C:\\:B", 2, true},
      {"A;B", "C:\\A;B", 2, true},
      {"A<B", "C:\\A<B", 2, true},
      {"A[B]", "C:\\A[B]", 2, true},
      {"A|B", "C:\\A|B", 2, true},
      // Refused before any lookup.
      {"..\\..\\..\\x", "", 0, false, ErrorNumber::BadFileName},
      {"\\..", "", 0, false, ErrorNumber::BadFileName},
      {"\tFORM.CFG", "", 0, false, ErrorNumber::BadFileName},
      // What stands for a character the command line could not take.
      {"FORMS\\\x1a.CFG", "", 0, false, ErrorNumber::BadFileName},
      {std::string("A\0B", 3), "", 0, false, ErrorNumber::BadFileName},
      {"A:B", "", 0, false, ErrorNumber::DeviceUnavailable},  // drive A:
      {"D:FORM.CFG", "", 0, false, ErrorNumber::DeviceUnavailable},
      {"d:\\FORM.CFG", "", 0, false, ErrorNumber::DeviceUnavailable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto made = MakeFullFileName(row.name, 2);
    if (row.fullName.empty()) {
      ASSERT_TRUE(std::holds_alternative<ErrorNumber>(made));
      EXPECT_EQ(std::get<ErrorNumber>(made), row.error);
    } else {
      ASSERT_TRUE(std::holds_alternative<FullFileName>(made));
      const FullFileName& full = std::get<FullFileName>(made);
      EXPECT_EQ(full.fullName, row.fullName);
      EXPECT_EQ(full.directoryKept, row.directoryKept);
      EXPECT_EQ(RefusedFrom(full.components, 0), row.refused);
    }
  }
}

// The bound counts the full name with its "C:\" in front: thirteen components of eight
// characters and a last one of nine make 129 characters, and one more is too many.
TEST(FileNames, FullNameBound) {
  std::string directories;
  for (int i = 0; i < 13; ++i) directories += "\\DDDDDDDD";
  const std::pair<std::string, bool> rows[] = {
      {"DDDDDDD.X", true}, {"DDDDDDDD.X", false}, {"DDDDDDDD.X\\..", true}, {"DDDDDDDDX", false}};
  for (const auto& [last, fits] : rows) {
    SCOPED_TRACE(last);
    auto made = MakeFullFileName(directories + "\\" + last, std::nullopt);
    if (fits) {
      ASSERT_TRUE(std::holds_alternative<FullFileName>(made));
      EXPECT_LE(std::get<FullFileName>(made).fullName.size(), kMaxFullNameLength);
    } else {
      ASSERT_TRUE(std::holds_alternative<ErrorNumber>(made));
      EXPECT_EQ(std::get<ErrorNumber>(made), ErrorNumber::BadFileName);
    }
  }
}

TEST(FileNames, RelativeNameNeedsCurrentDirectory) {
  auto relative = MakeFullFileName("FORM.CFG", std::nullopt);
  ASSERT_TRUE(std::holds_alternative<ErrorNumber>(relative));
  EXPECT_EQ(std::get<ErrorNumber>(relative), ErrorNumber::DeviceUnavailable);
  auto absolute = MakeFullFileName("\\FORM.CFG", std::nullopt);
  ASSERT_TRUE(std::holds_alternative<FullFileName>(absolute));
  EXPECT_EQ(std::get<FullFileName>(absolute).components, (std::vector<NameComponent>{{"FORM.CFG", "FORM.CFG"}}));
}

// A host's name has the short form that typing it makes; a name the rules refuse has none.
TEST(FileNames, ShortName) {
  struct Row {
    std::string hostName;
    std::optional<std::string> shortName;
  };
  const Row rows[] = {
      {"Documents", "DOCUMENT.S"},
      {"form.config", "FORM.CON"},
      {"invoices2024", "INVOICES.202"},
      {"form.cfg", "FORM.CFG"},
      {"FORM.CFG", "FORM.CFG"},
      {"DOCUMENT.S", "DOCUMENT.S"},
      {"My Documents", "MY DOCUM.ENT"},
      {"form.", "FORM"},
      {"x", "X"},
      {"fo*rm.cfg", "FO*RM.CFG"},  // only a directory's name can hold a wildcard
      {"cat\x82gories", "CAT\x82GORI.ES"},  // codes from 128 up are left as they are
      {"longfilename.cfg", std::nullopt},    // the dot follows a base name of more than 8
      {"my.form.cfg", std::nullopt},
      {"a+b.cfg", std::nullopt},
      {"report,v", std::nullopt},
      {"tab\tname", std::nullopt},
      {"back\\slash", std::nullopt},
      {".profile", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hostName);
    EXPECT_EQ(ShortName(row.hostName), row.shortName);
    // Typed as a directory of the path, the host's name makes its short form.
    auto typed = MakeFullFileName(row.hostName + "\\X", 0);
    if (row.shortName) {
      ASSERT_TRUE(std::holds_alternative<FullFileName>(typed));
      const std::vector<NameComponent>& components = std::get<FullFileName>(typed).components;
      ASSERT_EQ(components.size(), 2u);
      EXPECT_EQ(components[0].shortForm, row.shortName);
      EXPECT_EQ(components[1].shortForm, "X");
    }
  }
}

TEST(FileNames, ParseSerialSettings) {
  struct Row {
    std::string settings;
    std::optional<SerialSettings> expected;
  };
  const Row rows[] = {
      {"", SerialSettings{}},
      {"9600,N,8,1", SerialSettings{9600, Parity::None, 8, 1}},
      {"1200,e,7,2", SerialSettings{1200, Parity::Even, 7, 2}},
      {"300", SerialSettings{300, Parity::None, 8, 1}},
      {",O", SerialSettings{9600, Parity::Odd, 8, 1}},
      {",,5", SerialSettings{9600, Parity::None, 5, 1}},
      {" 2400 , M , 8 , 1 ", SerialSettings{2400, Parity::Mark, 8, 1}},
      {"19200,S", SerialSettings{19200, Parity::Space, 8, 1}},
      {"fast", std::nullopt},
      {"0", std::nullopt},
      {"-9600", std::nullopt},
      {"99999999", std::nullopt},
      {"9600,X", std::nullopt},
      {"9600,NO", std::nullopt},
      {"9600,N,9", std::nullopt},
      {"9600,N,4", std::nullopt},
      {"9600,N,8,3", std::nullopt},
      {"9600,N,8,1.5", std::nullopt},
      {"9600,N,8,1,RS", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.settings);
    EXPECT_EQ(ParseSerialSettings(row.settings), row.expected);
  }
}

}  // namespace
}  // namespace devices
