// SpoolerAnswers: what a spooler request's child process answers, and those answers as the bytes
// that cross the pipe from the child.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/PrinterPort.h"

namespace host {

// The destination and its options (the queue's defaults, then the user's and the system's
// lpoptions over them), as lp finds them. An empty queue: there is no such destination.
struct Destination {
  std::string queue;
  std::vector<std::pair<std::string, std::string>> options;
};

// How the spooler took a job: its condition, and the spooler's message when it refused it.
struct JobOutcome {
  devices::PortCondition condition = devices::PortCondition::Ok;
  std::string message;
};

// An answer as bytes: fields, each its length in decimal digits, a colon and its bytes, so that
// any byte may be in a name, a value or a message.
std::string EncodeAnswer(const Destination& destination);
std::string EncodeAnswer(const JobOutcome& outcome);

// An answer from its bytes: exactly what EncodeAnswer gives, and nothing for anything else (an
// answer cut short when its child was killed).
template <typename Answer>
std::optional<Answer> DecodeAnswer(std::string_view bytes);
template <>
std::optional<Destination> DecodeAnswer<Destination>(std::string_view bytes);
template <>
std::optional<JobOutcome> DecodeAnswer<JobOutcome>(std::string_view bytes);

}  // namespace host
