// SpoolerAnswers: the fields of an answer, written and read.
#include "host/printer/SpoolerAnswers.h"

#include <charconv>

namespace host {

using devices::PortCondition;

namespace {

void AddField(std::string& bytes, std::string_view field) {
  (bytes += std::to_string(field.size())) += ':';
  bytes += field;
}

// The fields of `bytes`, or nothing when they are not fields from end to end.
std::optional<std::vector<std::string>> Fields(std::string_view bytes) {
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    std::size_t length = 0;
    auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), length);
    if (error != std::errc() || end == bytes.data() || end == bytes.data() + bytes.size() || *end != ':') {
      return std::nullopt;
    }
    bytes.remove_prefix(static_cast<std::size_t>(end - bytes.data()) + 1);
    if (length > bytes.size()) return std::nullopt;
    fields.emplace_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return fields;
}

// A field that holds a number in decimal digits, and nothing else.
bool Number(std::string_view field, std::size_t& number) {
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
  return error == std::errc() && !field.empty() && end == field.data() + field.size();
}

}  // namespace

std::string EncodeAnswer(const Destination& destination) {
  std::string bytes;
  AddField(bytes, destination.queue);
  // The count of options, so that an answer cut short between two of them is told from a whole one.
  AddField(bytes, std::to_string(destination.options.size()));
  for (const auto& [name, value] : destination.options) {
    AddField(bytes, name);
    AddField(bytes, value);
  }
  return bytes;
}

std::string EncodeAnswer(const JobOutcome& outcome) {
  std::string bytes;
  AddField(bytes, std::to_string(static_cast<int>(outcome.condition)));
  AddField(bytes, outcome.message);
  return bytes;
}

template <>
std::optional<Destination> DecodeAnswer<Destination>(std::string_view bytes) {
  std::optional<std::vector<std::string>> fields = Fields(bytes);
  std::size_t count = 0;
  if (!fields || fields->size() < 2 || !Number((*fields)[1], count) || fields->size() != 2 + 2 * count) {
    return std::nullopt;
  }
  Destination destination{std::move(fields->front()), {}};
  for (std::size_t i = 2; i + 1 < fields->size(); i += 2) {
    destination.options.emplace_back(std::move((*fields)[i]), std::move((*fields)[i + 1]));
  }
  return destination;
}

template <>
std::optional<JobOutcome> DecodeAnswer<JobOutcome>(std::string_view bytes) {
  std::optional<std::vector<std::string>> fields = Fields(bytes);
  if (!fields || fields->size() != 2) return std::nullopt;
  std::size_t condition = 0;
  if (!Number(fields->front(), condition) || condition > static_cast<std::size_t>(PortCondition::Other)) {
    return std::nullopt;
  }
  return JobOutcome{static_cast<PortCondition>(condition), std::move(fields->back())};
}

}  // namespace host
