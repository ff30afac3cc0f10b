// FillEntryPages: the data-entry pages, nine fields to a page, one answer per label.
#pragma once

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "workflow/Form.h"

namespace workflow {

constexpr int kFieldsPerPage = 9;
constexpr int kColonColumn = 29;
constexpr int kAnswerColumn = 30;

// The screen row of field k (1 to 20): 6, 8, ... 22 on each page.
constexpr int FieldRow(int field) { return 6 + 2 * ((field - 1) % kFieldsPerPage); }

// Asks every field in front of the first empty label and stores the typed lines as its answers.
void FillEntryPages(const FormDefinition& definition, FormAnswers& answers,
                    console::TextScreen& screen, console::LineEditor& editor);

}  // namespace workflow
