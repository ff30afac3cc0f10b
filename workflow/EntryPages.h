// FillEntryPages: the data-entry pages, nine fields to a page, one answer per label.
#pragma once

#include "console/LineEditor.h"
#include "console/TextScreen.h"
#include "workflow/Form.h"
#include "workflow/ScreenLayout.h"

namespace workflow {

// Asks every field in front of the first empty label and stores the typed lines as its answers.
// With `start`, each field's line starts with its answer there.
void FillEntryPages(const FormDefinition& definition, FormAnswers& answers,
                    console::TextScreen& screen, console::LineEditor& editor,
                    const FormAnswers* start = nullptr);

}  // namespace workflow
