// SpoolerAnswers: what a spooler request's child answers comes through the pipe as it was sent,
// and an answer cut short is no answer.
#include "host/printer/SpoolerAnswers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using devices::PortCondition;
using host::DecodeAnswer;
using host::Destination;
using host::EncodeAnswer;
using host::JobOutcome;

// Names, values and messages may hold any byte, the field marks among them.
TEST(SpoolerAnswersTest, AnswersComeThroughWhole) {
  const Destination destinations[] = {
      {"office", {}},
      {"office", {{"cpi", "12"}, {"media", ""}, {"", "x"}}},
      {std::string("odd\0queue:7", 11), {{"3:abc", std::string("\0\0", 2)}}},
      {"", {}},  // no such destination
  };
  for (const Destination& sent : destinations) {
    SCOPED_TRACE(sent.queue);
    std::optional<Destination> got = DecodeAnswer<Destination>(EncodeAnswer(sent));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->queue, sent.queue);
    EXPECT_EQ(got->options, sent.options);
  }
  const JobOutcome outcomes[] = {
      {PortCondition::Ok, ""},
      {PortCondition::NotReady, ""},
      {PortCondition::Refused, "Forbidden: 2 jobs"},
      {PortCondition::Other, std::string("a\0b", 3)},
  };
  for (const JobOutcome& sent : outcomes) {
    SCOPED_TRACE(sent.message);
    std::optional<JobOutcome> got = DecodeAnswer<JobOutcome>(EncodeAnswer(sent));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->condition, sent.condition);
    EXPECT_EQ(got->message, sent.message);
  }
}

TEST(SpoolerAnswersTest, AnythingButAWholeAnswerIsNone) {
  const std::string destination = EncodeAnswer(Destination{"office", {{"cpi", "12"}}});
  const std::string outcome = EncodeAnswer(JobOutcome{PortCondition::Refused, "Forbidden"});
  for (std::size_t length = 0; length < destination.size(); ++length) {
    SCOPED_TRACE(destination.substr(0, length));
    EXPECT_FALSE(DecodeAnswer<Destination>(destination.substr(0, length)));
  }
  for (std::size_t length = 0; length < outcome.size(); ++length) {
    SCOPED_TRACE(outcome.substr(0, length));
    EXPECT_FALSE(DecodeAnswer<JobOutcome>(outcome.substr(0, length)));
  }
  const char* garbled[] = {
      "1:90:",      // no such condition
      "2:-10:",     // nor a negative one
      "1:x0:",      // nor one that is not a number
      "1:0",        // no message
      "1:00:1:a",   // a field too many
      "5:00:",      // a field longer than the answer
      ":1:00:",     // a field without its length
  };
  for (const char* bytes : garbled) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(DecodeAnswer<JobOutcome>(bytes));
  }
}

}  // namespace
