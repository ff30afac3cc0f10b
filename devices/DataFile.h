// DataFile: forms as data, read record by record from a CSV file, and the record of the printed
// forms appended to one. The host implements both; tests use a list of records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/Text.h"

namespace devices {

// The first column of a record: the printout's date and time. A column of this name is never an
// answer, so a record replays as answers; a file that begins with it is UTF-8.
inline constexpr std::string_view kPrintedColumn = "orbiquil-printed";

// One cell of a record, in code page 437, with the place in the file where it starts: its line
// and its column, both counted from 1, the column in characters.
struct DataCell {
  runtime::Text text;
  int line = 0;
  int column = 0;
};

// What is wrong at a place in a data file, in words (code page 437).
struct DataFault {
  int line = 0;
  int column = 0;
  runtime::Text what;
};

// The records of a CSV file, the first of them its header. A character that cannot be taken (one
// with no place in code page 437, bytes that are no character of the file's set) is left out of
// its cell and told as a fault; so is each fault of the grammar (an unclosed quote, a line break
// inside a quoted cell). An empty line is no record.
class DataFile {
 public:
  virtual ~DataFile() = default;
  // The next record's cells, in order; false at the end of the data. The faults found reading it
  // are added to `faults`.
  virtual bool NextRecord(std::vector<DataCell>& cells, std::vector<DataFault>& faults) = 0;
  // Reads the data again from its first record.
  virtual void Rewind() = 0;
};

// A file the printed forms' answers are appended to, one row for each form, under a header.
class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // The header the file has now: its first record's cells, empty when the file is empty or new.
  // The faults found reading it are added to `faults`. A file that could not be written (or made)
  // ends the program with a refusal naming it.
  virtual std::vector<DataCell> Header(std::vector<DataFault>& faults) = 0;
  // Appends `row` whole (its cells in code page 437), after `header` when the file is empty then.
  // A file that cannot be written ends the program with a refusal naming it.
  virtual void Append(const std::vector<runtime::Text>& header, const std::vector<runtime::Text>& row) = 0;
};

}  // namespace devices
