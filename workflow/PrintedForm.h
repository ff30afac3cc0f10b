// PrintForm: one copy of the completed form on the printer.
#pragma once

#include "devices/Clock.h"
#include "devices/PrinterChannel.h"
#include "workflow/Form.h"

namespace workflow {

void PrintForm(const FormDefinition& definition, const FormAnswers& answers,
               devices::PrinterChannel& printer, devices::Clock& clock);

}  // namespace workflow
