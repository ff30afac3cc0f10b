// PrintForm: one copy of the completed form on the printer.
#pragma once

#include "devices/Clock.h"
#include "devices/PrinterChannel.h"
#include "devices/Strings.h"
#include "workflow/Form.h"

namespace workflow {

// Gives the time the copy's stamp line shows.
devices::LocalTime PrintForm(const FormDefinition& definition, const FormAnswers& answers,
                             devices::PrinterChannel& printer, devices::Clock& clock,
                             devices::DateStyle dateStyle = devices::DateStyle::MonthDayYear);

}  // namespace workflow
