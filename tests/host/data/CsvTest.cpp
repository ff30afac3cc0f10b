// The comma-separated grammar both ways: cells and their places, the faults of each kind, the
// character sets, and rows written that read back as they were.
#include "host/data/Csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using devices::DataCell;
using devices::DataFault;

struct Read {
  std::vector<std::vector<std::string>> records;  // each cell as "LINE:COLUMN:text"
  std::vector<std::string> faults;                // each as "LINE:COLUMN"
};

Read ReadAll(const std::string& bytes, const char* codeset = "UTF-8", size_t passes = 1) {
  host::CsvReader reader(host::MakeMemorySource(bytes), codeset, "orbiquil-printed");
  Read read;
  for (size_t pass = 0; pass < passes; ++pass) {
    read = {};
    reader.Rewind();
    std::vector<DataCell> cells;
    std::vector<DataFault> faults;
    while (reader.NextRecord(cells, faults)) {
      std::vector<std::string> record;
      for (const DataCell& cell : cells) {
        record.push_back(std::to_string(cell.line) + ":" + std::to_string(cell.column) + ":" + cell.text);
      }
      read.records.push_back(record);
    }
    for (const DataFault& fault : faults)
      read.faults.push_back(std::to_string(fault.line) + ":" + std::to_string(fault.column));
  }
  return read;
}

TEST(CsvTest, CellsAndTheirPlaces) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::vector<std::string>> records;
  } cases[] = {
      {"plain", "a,b\r\nc,d\n", {{"1:1:a", "1:3:b"}, {"2:1:c", "2:3:d"}}},
      {"no last line end", "a,b", {{"1:1:a", "1:3:b"}}},
      {"empty cells", ",\n,,x\n", {{"1:1:", "1:2:"}, {"2:1:", "2:2:", "2:3:x"}}},
      {"quoted", "\"a,b\",\" c \",\"say \"\"hi\"\"\"\n", {{"1:1:a,b", "1:7: c ", "1:13:say \"hi\""}}},
      {"empty quoted", "\"\",x\n", {{"1:1:", "1:4:x"}}},
      {"empty lines are no records", "\n\r\na\r\n\r\n\nb\n", {{"3:1:a"}, {"6:1:b"}}},
      {"a CR alone ends a line", "a\rb\r", {{"1:1:a"}, {"2:1:b"}}},
      {"byte-order mark", "\xef\xbb\xbfx,y\n", {{"1:1:x", "1:3:y"}}},
      // Columns count characters, not bytes: ü is two bytes of UTF-8 and one code (129).
      {"UTF-8 letters", "\xc3\xbc\xc3\xbc,x\n", {{"1:1:\x81\x81", "1:4:x"}}},
      {"blanks kept", " a , b \n", {{"1:1: a ", "1:5: b "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read read = ReadAll(c.bytes, "UTF-8", 2);  // the second pass reads the same
    EXPECT_EQ(read.records, c.records);
    EXPECT_TRUE(read.faults.empty());
  }
}

TEST(CsvTest, FaultsAndWhereTheyAre) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> faults;
    std::vector<std::vector<std::string>> records;
  } cases[] = {
      {"quote inside", "ab\"c,d\n", {"1:3"}, {{"1:1:ab\"c", "1:6:d"}}},
      {"text after closing quote", "\"ab\"c,d\n", {"1:5"}, {{"1:1:abc", "1:7:d"}}},
      {"never closed", "x,\"ab\ncd\n", {"1:3"}, {{"1:1:x", "1:3:ab cd "}}},
      {"line end in quotes", "\"a\r\nb\",c\nd\n", {"1:3"}, {{"1:1:a b", "2:4:c"}, {"3:1:d"}}},
      // The character is left out of its cell; the rest stays.
      {"no place in code page 437", "a\xe2\x82\xac" "b\n", {"1:2"}, {{"1:1:ab"}}},
      {"broken UTF-8", "a\xff" "b,\xc3\n", {"1:2", "1:5"}, {{"1:1:ab", "1:5:"}}},
      // Places are the file's, past a doubled quote and a closing quote with text after it.
      {"after a doubled quote", "\"a\"\"b\xe2\x82\xac\"\n", {"1:6"}, {{"1:1:a\"b"}}},
      {"after a closing quote", "\"a\"b\xe2\x82\xac\n", {"1:4", "1:5"}, {{"1:1:ab"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read read = ReadAll(c.bytes);
    EXPECT_EQ(read.faults, c.faults);
    EXPECT_EQ(read.records, c.records);
  }
}

TEST(CsvTest, CharacterSetOfTheFile) {
  // Latin-1's é (233) is code page 437's 130; in ASCII it is no character. A byte-order mark or the
  // record's first column makes the file UTF-8 whatever the locale.
  EXPECT_EQ(ReadAll("caf\xe9\n", "ISO-8859-1").records, (std::vector<std::vector<std::string>>{{"1:1:caf\x82"}}));
  EXPECT_EQ(ReadAll("caf\xe9\n", "ANSI_X3.4-1968").faults, (std::vector<std::string>{"1:4"}));
  {
    // The C locale's set is told by the name its users know, not by the system's.
    host::CsvReader reader(host::MakeMemorySource("caf\xe9\n"), "ANSI_X3.4-1968", "orbiquil-printed");
    std::vector<DataCell> cells;
    std::vector<DataFault> faults;
    reader.NextRecord(cells, faults);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].what, "bytes that are no character of ASCII, the C locale's set (0xE9)");
  }
  EXPECT_EQ(ReadAll("\xef\xbb\xbf" "caf\xc3\xa9\n", "ANSI_X3.4-1968").records,
            (std::vector<std::vector<std::string>>{{"1:1:caf\x82"}}));
  EXPECT_EQ(ReadAll("orbiquil-printed,caf\xc3\xa9\n", "ISO-8859-1").records,
            (std::vector<std::vector<std::string>>{{"1:1:orbiquil-printed", "1:18:caf\x82"}}));
}

TEST(CsvTest, WrittenRowsReadBackAsTheyWere) {
  const std::vector<std::string> cells = {"plain", "a,b", "say \"hi\"", " lead", "trail ", "", "M\x81ller", "\x01"};
  const std::string line = host::CsvLine(cells);
  EXPECT_EQ(line, "plain,\"a,b\",\"say \"\"hi\"\"\",\" lead\",\"trail \",,M\xc3\xbcller,\xe2\x98\xba\n");
  Read read = ReadAll(line);
  ASSERT_EQ(read.records.size(), 1u);
  ASSERT_EQ(read.records[0].size(), cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string& cell = read.records[0][i];
    EXPECT_EQ(cell.substr(cell.find(':', 2) + 1), cells[i]);
  }
  EXPECT_TRUE(read.faults.empty());
}

}  // namespace
