// LoadFormDefinition: the title and up to twenty labels from the definition file.
#pragma once

#include "devices/InputFile.h"
#include "runtime/Text.h"
#include "workflow/Form.h"

namespace workflow {

// The definition file's number; it stays open until the entry pages begin.
constexpr int kDefinitionFile = 1;

// Reads items 1 to 21 into the title and labels 1 to 20, testing for the end after each item.
void LoadFormDefinition(const runtime::Text& name, devices::InputFiles& files,
                        FormDefinition& definition);

}  // namespace workflow
