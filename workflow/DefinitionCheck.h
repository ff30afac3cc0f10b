// DefinitionCheck: what a form definition holds, and the traps in it, told without a terminal.
#pragma once

#include "devices/HostFileSystem.h"
#include "runtime/Text.h"

namespace workflow {

// Finds and reads the definition exactly as a run does (the same name rules, the same loader, so
// the same errors, raised the same way), then gives the report as lines of text, each ended by
// LF: the host's path of the file opened, the title, each field with its page and label, the
// number of fields, and a note for each trap found: lines that end in LF alone, labels after
// the first empty one, labels that run into the answer's column, text after a Ctrl-Z, and items
// past the 21st. A disk file is looked at to its end, a device or a pipe only as far as the
// loading read it; neither further than a bound, where a note says the reading stopped. The
// keyboard device (KYBD:) has no keys here.
runtime::Text CheckFormDefinition(const runtime::Text& name, devices::HostFileSystem& fileSystem);

}  // namespace workflow
