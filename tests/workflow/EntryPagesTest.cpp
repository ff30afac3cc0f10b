// The data-entry pages on the screen model, cell by cell.
#include "workflow/EntryPages.h"

#include <gtest/gtest.h>

#include <string>

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "fakes/RecordingDisplay.h"
#include "fakes/ScreenText.h"
#include "fakes/ScriptedKeys.h"

namespace workflow {
namespace {

const std::string kHeading = "                   Orbi-Quil v1.0 KWIX! Form Generation Utility";

class EntryPagesTest : public ::testing::Test {
 protected:
  fakes::RecordingDisplay display;
  console::TextScreen screen{display, nullptr};
  fakes::ScriptedKeys keys;
  console::LineEditor editor{screen, keys};
  FormDefinition definition;
  FormAnswers answers;

  std::string Row(int row) const { return fakes::RowText(screen.Cells(), row, fakes::Blanks::Trimmed); }

  void Labels(int count, std::size_t length = 0) {
    for (int k = 1; k <= count; ++k) {
      std::string label = "Label " + std::to_string(k);
      if (length) label.resize(length, '.');
      definition.labels[static_cast<std::size_t>(k - 1)] = label;
    }
  }
};

TEST_F(EntryPagesTest, FirstPageShowsHeadingLabelsColonsAndAnswers) {
  Labels(3);
  keys.Line("one").Line("two").Line("three");
  FillEntryPages(definition, answers, screen, editor);

  EXPECT_EQ(Row(1), kHeading);
  EXPECT_EQ(screen.CellAt(1, 20).foreground, 13);
  for (int row = 2; row <= 5; ++row) EXPECT_EQ(Row(row), "");
  const char* typed[] = {"one", "two", "three"};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    int row = FieldRow(k);
    std::string expected = "Label " + std::to_string(k);
    expected.resize(28, ' ');
    EXPECT_EQ(Row(row), expected + ":" + typed[k - 1]);
    EXPECT_EQ(screen.CellAt(row, 29).foreground, 15);
    EXPECT_EQ(screen.CellAt(row, 1).foreground, 15);
    EXPECT_EQ(screen.CellAt(row, 30).foreground, 15);
    EXPECT_EQ(answers.answers[static_cast<std::size_t>(k - 1)], typed[static_cast<std::size_t>(k - 1)]);
  }
  EXPECT_EQ(Row(12), "");
}

TEST_F(EntryPagesTest, EmptyFirstLabelShowsTheHeadingAndAsksNothing) {
  keys.Line("never asked");
  FillEntryPages(definition, answers, screen, editor);
  EXPECT_EQ(Row(1), kHeading);
  EXPECT_EQ(Row(6), "");
  EXPECT_EQ(keys.Taken(), 0u);
  EXPECT_EQ(screen.Cursor(), (console::CursorPosition{6, 1}));
}

TEST_F(EntryPagesTest, NextPageIsShownBeforeItsFirstLabelIsTested) {
  for (int count : {9, 18}) {
    SCOPED_TRACE(count);
    definition = {};
    Labels(count);
    for (int k = 1; k <= count; ++k) keys.Line("a" + std::to_string(k));
    FillEntryPages(definition, answers, screen, editor);
    EXPECT_EQ(Row(1), kHeading);
    EXPECT_EQ(Row(6), "");  // the new page, left at once
    EXPECT_EQ(answers.answers[static_cast<std::size_t>(count - 1)], "a" + std::to_string(count));
    EXPECT_EQ(keys.Remaining(), 0u);
  }
}

TEST_F(EntryPagesTest, TwentyLabelsEndOnPageThreeWithoutAnEmptyLine) {
  Labels(20);
  for (int k = 1; k <= 20; ++k) keys.Line("a" + std::to_string(k));
  FillEntryPages(definition, answers, screen, editor);
  EXPECT_EQ(Row(6).substr(0, 8), "Label 19");
  EXPECT_EQ(Row(8).substr(28), ":a20");
  EXPECT_EQ(answers.answers[19], "a20");
  // ReadLine's new line after the twentieth answer, and nothing more.
  EXPECT_EQ(screen.Cursor(), (console::CursorPosition{9, 1}));
}

TEST_F(EntryPagesTest, AnEmptyLabelEndsTheFormEvenWithLabelsAfterIt) {
  Labels(8);
  definition.labels[4].clear();
  for (int k = 1; k <= 8; ++k) keys.Line("x");
  FillEntryPages(definition, answers, screen, editor);
  EXPECT_EQ(keys.Taken(), 4u * 2);
  EXPECT_EQ(Row(FieldRow(5)), "");
}

TEST_F(EntryPagesTest, LongLabelsAreOverwrittenOrWrap) {
  // 28 characters end next to the colon.
  Labels(1, 28);
  keys.Line("ok");
  FillEntryPages(definition, answers, screen, editor);
  EXPECT_EQ(Row(6), std::string("Label 1") + std::string(21, '.') + ":ok");

  // 100 characters: the colon and the answer replace its 29th and following characters, and the
  // rest shows on the row below; the next label still starts two rows down.
  definition = {};
  Labels(2, 100);
  keys.Line("ab").Line("");
  FillEntryPages(definition, answers, screen, editor);
  std::string label(definition.labels[0]);
  EXPECT_EQ(Row(6), label.substr(0, 28) + ":ab" + label.substr(31, 49));
  EXPECT_EQ(Row(7), label.substr(80));
  EXPECT_EQ(Row(8).substr(0, 7), "Label 2");
}

TEST_F(EntryPagesTest, LongAnswerPushesTheNextLabelDown) {
  Labels(2);
  keys.Line(std::string(51, 'a')).Line("b");
  FillEntryPages(definition, answers, screen, editor);
  EXPECT_EQ(Row(6).substr(29), std::string(51, 'a'));
  // After 51 characters the cursor already stood on row 7; Enter leaves it on row 8, the empty
  // line on row 9, where label 2 goes, one row below its own field row.
  EXPECT_EQ(Row(9), "Label 2");
  EXPECT_EQ(Row(8).substr(28), ":b");
}

TEST_F(EntryPagesTest, NinthFieldWithALongAnswerScrollsTheHeadingAway) {
  Labels(10);
  for (int k = 1; k <= 8; ++k) keys.Line("x");
  keys.Line(std::string(131, 'z')).Line("");
  FillEntryPages(definition, answers, screen, editor);
  // The answer of field 9 reached row 24 and scrolled; then page 2 was drawn.
  EXPECT_EQ(answers.answers[8], std::string(131, 'z'));
  EXPECT_GE(display.scrolls, 1);
  EXPECT_EQ(Row(1), kHeading);
}

}  // namespace
}  // namespace workflow
