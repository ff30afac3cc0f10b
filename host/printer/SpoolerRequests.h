// SpoolerRequests: the spooler's requests, made through its library; each runs in a child process
// (SpoolerChild), never in the program itself.
#pragma once

#include <string>
#include <string_view>

#include "host/printer/SpoolerAnswers.h"

namespace host {

// The destination `setting` names ("QUEUE", "QUEUE/INSTANCE", or empty for the user's default),
// with its options; an empty queue when there is none or no spooler answers.
Destination LookUpDestination(const std::string& setting);

// `data` as one job on the destination: raw, exactly its bytes; else text.
JobOutcome SubmitJob(const Destination& destination, bool raw, std::string_view data, const char* title);

}  // namespace host
