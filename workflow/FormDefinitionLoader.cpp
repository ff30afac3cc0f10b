// LoadFormDefinition: items 1 to 21 of the definition file become the title and the labels.
#include "workflow/FormDefinitionLoader.h"

namespace workflow {

void LoadFormDefinition(const runtime::Text& name, devices::InputFiles& files,
                        FormDefinition& definition) {
  files.OpenInput(kDefinitionFile, name);
  for (int item = 1; item <= 1 + kMaxFields; ++item) {
    runtime::Text text = files.ReadItem(kDefinitionFile);
    if (item == 1) {
      definition.title = std::move(text);
    } else {
      definition.labels[static_cast<std::size_t>(item - 2)] = std::move(text);
    }
    // The end is tested only after a read: a file without any item fails at its first read.
    if (files.AtEndOfFile(kDefinitionFile)) return;
  }
}

}  // namespace workflow
