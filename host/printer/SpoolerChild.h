// SpoolerChild: a request to the spooler, run in a child process of its own that is given up at
// the end of its time or at a termination.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "host/printer/SpoolerAnswers.h"

namespace host {

// Runs `request` in a child process and gives the bytes it answers, or nothing when it cannot be
// started, fails, or has not answered within `timeout`. A SIGTERM, SIGHUP or SIGQUIT ends the
// wait at once (the child is killed, and the program ends), and one that came before starts no
// child.
std::optional<std::string> RunInChild(std::chrono::milliseconds timeout,
                                      const std::function<std::string()>& request);

// The same with a typed answer, encoded in the child and decoded here: nothing when there was no
// answer, or not a whole one.
template <typename Answer, typename Request>
std::optional<Answer> AskInChild(std::chrono::milliseconds timeout, Request request) {
  std::optional<std::string> bytes = RunInChild(timeout, [&] { return EncodeAnswer(request()); });
  if (!bytes) return std::nullopt;
  return DecodeAnswer<Answer>(*bytes);
}

}  // namespace host
