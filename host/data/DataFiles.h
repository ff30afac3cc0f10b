// DataFiles: the data files named on the command line: a batch's answers (a file, or standard
// input), the answers a form starts from, and the record the printed forms are appended to.
#pragma once

#include <memory>
#include <string>

#include "devices/DataFile.h"

namespace host {

// The records of the file `path` ("-": standard input), in the locale's character set (UTF-8 when it begins
// with a byte-order mark or with the record's first column, devices::kPrintedColumn). A regular
// file is read twice from the disk, never held whole; standard input, a pipe or a device is read
// to its end at once and held. A file that cannot be opened or read ends the program with a
// refusal naming it (its run-time error's number: 53 for a file that is not there, 70 for one
// that may not be read, ...). With `missingIsEmpty`, a file that is not there has no records.
std::unique_ptr<devices::DataFile> OpenDataFile(const std::string& path, bool missingIsEmpty = false);

// The record at `path`: rows appended, one open, lock and write each, never truncated.
std::unique_ptr<devices::RecordFile> OpenRecordFile(const std::string& path);

}  // namespace host
