// FillEntryPages: the page heading, then each label with its colon and the typed answer.
#include "workflow/EntryPages.h"

#include <cstddef>

#include "devices/Strings.h"

namespace workflow {

namespace {

void PageHeading(console::TextScreen& screen) {
  screen.ClearScreen();
  screen.SetColour(kLightMagenta, kBlack, kBlack);
  screen.WriteLine("                   Orbi-Quil v1.0 KWIX! Form Generation Utility");
  for (int row = 2; row < kFirstFieldRow; ++row) screen.WriteLine("");
  screen.SetColour(kWhite, kBlack, kBlack);
}

}  // namespace

void FillEntryPages(const FormDefinition& definition, FormAnswers& answers,
                    console::TextScreen& screen, console::LineEditor& editor, const FormAnswers* start) {
  PageHeading(screen);
  for (int field = 1; field <= kMaxFields; ++field) {
    const runtime::Text& label = definition.labels[static_cast<std::size_t>(field - 1)];
    if (devices::StringsEqual(label, "")) return;
    // The label goes where the cursor stands; only the colon and the answer have fixed places,
    // so a long label or a long answer pushes the next label down.
    screen.WriteLine(label);
    screen.MoveCursor(FieldRow(field), kColonColumn);
    screen.WriteLine(":");
    screen.MoveCursor(FieldRow(field), kAnswerColumn);
    const auto index = static_cast<std::size_t>(field - 1);
    answers.answers[index] = start ? editor.ReadLineFrom("", start->answers[index]) : editor.ReadLine("");
    if (field % kFieldsPerPage == 0) {
      // The next page is shown before its first label is tested.
      PageHeading(screen);
    } else if (field == kMaxFields) {
      return;
    } else {
      screen.WriteLine("");
    }
  }
}

}  // namespace workflow
