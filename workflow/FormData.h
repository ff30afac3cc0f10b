// FormData: forms as data. A batch of forms whose answers come from the records of a data file, the
// record of the printed forms' answers, and the answers a form starts from.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "devices/Clock.h"
#include "devices/DataFile.h"
#include "runtime/Text.h"
#include "workflow/Form.h"

namespace workflow {

using devices::kPrintedColumn;

// How many faults of a data file are told; the rest are counted.
constexpr std::size_t kFaultsTold = 20;

// Where each column of a header goes: a field's index (0 for field 1), or -1 for the printed
// column. A column is the field whose label has the same text, compared without regard to case and
// to blanks around it; the k-th column of a name goes to the k-th field of that label.
std::vector<int> MatchColumns(const FormDefinition& definition, const std::vector<devices::DataCell>& header,
                              std::vector<devices::DataFault>& faults);

// The answers of one record by the columns of `fieldOf` (fields without a column get the empty
// answer), each checked as a typed answer would be: at most 255 characters, each one a key types.
// A record of more cells than the header has columns is a fault.
void TakeAnswers(const std::vector<int>& fieldOf, const std::vector<devices::DataCell>& cells,
                 FormAnswers& answers, std::vector<devices::DataFault>& faults);

// Ends the program with the faults of the file `name` (status 65), `NAME:LINE:COLUMN: what` for each
// of the first kFaultsTold and a count of the rest.
[[noreturn]] void RefuseFaults(const runtime::Text& name, const std::vector<devices::DataFault>& faults,
                               std::size_t total);

// A batch: one form for each record of the data, from the record numbered `from` (1 for the first
// after the header) on.
class FormBatch {
 public:
  // `progress`, when set, is told how many forms have been printed whole, of how many.
  FormBatch(devices::DataFile& data, runtime::Text name, long from,
            std::function<void(long printed, long total)> progress = {});

  // The first pass: the header and every record checked against the form. Any fault ends the
  // program, told with every other (up to a bound), before a form is printed.
  void CheckAll(const FormDefinition& definition);
  // The second pass: the next record's answers; false after the last record.
  bool NextAnswers(FormAnswers& answers);
  // The form of the last NextAnswers has been printed whole, every copy of it.
  void FormPrinted();
  // Around the printer's hand-over at the run's end: a printer that holds a batch's forms to its
  // end (one spooler job, a PDF written once) delivers all of them or none, so until it has, none
  // counts as printed. A printer that delivers each form as it ends has nothing left to fail then.
  void AwaitHandOver() { handingOver_ = true; }
  void HandedOver() { handingOver_ = false; }

  long Printed() const { return handingOver_ ? 0 : printed_; }
  long Total() const { return total_; }
  // The number of the record the form of the last NextAnswers came from (1 for the first).
  long Current() const { return current_; }

 private:
  devices::DataFile& data_;
  runtime::Text name_;
  long from_;
  std::function<void(long, long)> progress_;
  std::vector<int> fieldOf_;
  long total_ = 0;    // the forms to print: the records from `from_` on
  long current_ = 0;  // the record of the form under way
  long printed_ = 0;
  bool handingOver_ = false;
  bool headerRead_ = false;
};

// The record: after each form is printed, a row of the printout's date and time and the answers.
class FormRecord {
 public:
  FormRecord(devices::RecordFile& file, runtime::Text name);
  // The file's header, when it has one, must be the printed column and the form's labels: any other
  // is refused (status 65) before anything is printed or appended.
  void Check(const FormDefinition& definition);
  void Append(const FormDefinition& definition, const FormAnswers& answers, const devices::LocalTime& printed);

 private:
  devices::RecordFile& file_;
  runtime::Text name_;
};

// The answers a form starts from: the last record of a file, read again each time a form opens.
class FormPrefill {
 public:
  // `open` opens the file anew (a file that is not there has no records).
  FormPrefill(std::function<std::unique_ptr<devices::DataFile>()> open, runtime::Text name);
  // The last record's answers (all empty when the file has none). A fault in the file, or an
  // answer a typed answer could not be, is refused (status 65).
  FormAnswers Read(const FormDefinition& definition);

 private:
  std::function<std::unique_ptr<devices::DataFile>()> open_;
  runtime::Text name_;
};

}  // namespace workflow
