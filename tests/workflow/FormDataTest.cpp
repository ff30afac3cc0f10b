// The batch's two passes over a data file.
#include "workflow/FormData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ProgramEnd.h"

namespace workflow {
namespace {

// Records held in memory; a test may change them between the passes, as another program may
// change a file.
class ListedData final : public devices::DataFile {
 public:
  std::vector<std::vector<std::string>> records;

  bool NextRecord(std::vector<devices::DataCell>& cells, std::vector<devices::DataFault>&) override {
    cells.clear();
    if (next_ >= records.size()) return false;
    int column = 1;
    for (const std::string& text : records[next_]) {
      cells.push_back({text, static_cast<int>(next_) + 1, column});
      column += static_cast<int>(text.size()) + 1;
    }
    ++next_;
    return true;
  }
  void Rewind() override { next_ = 0; }

 private:
  std::size_t next_ = 0;
};

TEST(FormBatch, DataCutShortBetweenThePassesIsRefusedNotEndedAsTheLastForm) {
  FormDefinition definition;
  definition.labels[0] = "Name";
  ListedData data;
  data.records = {{"Name"}, {"Ann"}, {"Bob"}, {"Cy"}};
  FormBatch batch(data, "d.csv", 1);
  batch.CheckAll(definition);
  ASSERT_EQ(batch.Total(), 3);
  data.records.resize(3);  // Cy is gone
  FormAnswers answers;
  for (const char* name : {"Ann", "Bob"}) {
    ASSERT_TRUE(batch.NextAnswers(answers));
    EXPECT_EQ(answers.answers[0], name);
    batch.FormPrinted();
  }
  try {
    batch.NextAnswers(answers);
    ADD_FAILURE() << "the batch ended as if every form had been printed";
  } catch (const runtime::ProgramEnd& end) {
    EXPECT_EQ(end.ExitStatus(), runtime::kExitDataFault);
    EXPECT_NE(end.ConsoleText().find("d.csv: "), std::string::npos) << end.ConsoleText();
  }
  EXPECT_EQ(batch.Printed(), 2);
}

}  // namespace
}  // namespace workflow
