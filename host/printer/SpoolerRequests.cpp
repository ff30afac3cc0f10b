// SpoolerRequests: the connection, the look-up of a destination and the Print-Job request.
#include "host/printer/SpoolerRequests.h"

#include <errno.h>

#include <memory>

#include "host/printer/CupsLibrary.h"
#include "host/printer/PrinterPorts.h"

namespace host {

using devices::PortCondition;

namespace {

// Only called once a spooler port has the library (its Open).
const CupsLibrary& Cups() { return *LoadCupsLibrary(); }

struct HttpClose {
  void operator()(http_t* http) const { Cups().httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// A request that has waited its timeout is abandoned, not retried.
int GiveUp(http_t*, void*) { return 0; }

// A connection of our own with a timeout, so that even a child whose parent has gone does not
// wait for ever.
Connection Connect() {
  const CupsLibrary& cups = Cups();
  Connection http(cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                    cups.cupsEncryption(), 1, static_cast<int>(kSpoolerTimeout.count()),
                                    nullptr));
  if (http) {
    cups.httpSetTimeout(http.get(), static_cast<double>(kSpoolerTimeout.count()) / 1000.0, GiveUp,
                        nullptr);
  }
  return http;
}

// The queue's address and resource, or false for a name that cannot be one.
bool QueueUri(const std::string& queue, char (&uri)[HTTP_MAX_URI], std::string& resource) {
  const CupsLibrary& cups = Cups();
  if (cups.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                            cups.ippPort(), "/printers/%s", queue.c_str()) != HTTP_URI_STATUS_OK) {
    return false;
  }
  char scheme[32], user[256], host[256], path[HTTP_MAX_URI];
  int port = 0;
  if (cups.httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                           sizeof host, &port, path, sizeof path) < HTTP_URI_STATUS_OK) {
    return false;
  }
  resource = path;
  return true;
}

ipp_t* NewQueueRequest(ipp_op_t operation, const char* uri) {
  const CupsLibrary& cups = Cups();
  ipp_t* request = cups.ippNewRequest(operation);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                    cups.cupsUser());
  return request;
}

// A plain request first: the named-destination look-up answers a missing queue only after
// looking for it on the network for a second.
bool QueueExists(http_t* http, const std::string& queue) {
  char uri[HTTP_MAX_URI];
  std::string resource;
  if (!QueueUri(queue, uri, resource)) return false;
  ipp_t* request = NewQueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                      "printer-name");
  ipp_t* response = Cups().cupsDoRequest(http, request, resource.c_str());  // frees the request
  bool exists = response != nullptr && Cups().ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  Cups().ippDelete(response);
  return exists;
}

PortCondition ConditionFromIpp(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_GONE:
      return PortCondition::NoUnit;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return PortCondition::Refused;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_BUSY:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_TIMEOUT:
      return PortCondition::NotReady;
    default:
      return PortCondition::Other;
  }
}

// The options that shape a text job's page: when none of them is set, the job asks for 12
// characters per inch, at which an 80-column line fits the width of A4 and of Letter paper
// (the filters' own 10 would break it at column 77 on A4).
bool SetsTextLayout(const std::vector<std::pair<std::string, std::string>>& options) {
  for (const auto& [name, value] : options) {
    for (const char* layout : {"cpi", "columns", "page-left", "page-right", "page-top", "page-bottom"}) {
      if (name == layout) return true;
    }
  }
  return false;
}

// The Print-Job request for the queue at `uri`, with the destination's options, as lp sends them.
ipp_t* NewJobRequest(const Destination& destination, bool raw, const char* uri, const char* title) {
  const CupsLibrary& cups = Cups();
  ipp_t* request = NewQueueRequest(IPP_OP_PRINT_JOB, uri);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                    raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT);
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : destination.options) {
    count = cups.cupsAddOption(name.c_str(), value.c_str(), count, &options);
  }
  if (!raw && !SetsTextLayout(destination.options)) count = cups.cupsAddOption("cpi", "12", count, &options);
  cups.cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
  cups.cupsFreeOptions(count, options);
  return request;
}

// How the spooler answered a request, from its response (null when there was none).
JobOutcome OutcomeOf(http_t* http, ipp_t* response) {
  const CupsLibrary& cups = Cups();
  if (response == nullptr) {
    // A spooler that stopped answering did not take the job in time.
    if (cups.httpError(http) == ETIMEDOUT) return {PortCondition::NotReady, {}};
    ipp_status_t status = cups.cupsLastError();
    return {status <= IPP_STATUS_OK_CONFLICTING ? PortCondition::Other : ConditionFromIpp(status),
            cups.cupsLastErrorString()};
  }
  ipp_status_t status = cups.ippGetStatusCode(response);
  cups.ippDelete(response);
  if (status <= IPP_STATUS_OK_CONFLICTING) return {PortCondition::Ok, {}};
  return {ConditionFromIpp(status), cups.cupsLastErrorString()};
}

}  // namespace

Destination LookUpDestination(const std::string& setting) {
  Connection http = Connect();
  if (!http) return {};
  // "QUEUE/INSTANCE" names the instance's options, as lp's -d does.
  std::string queue = setting, instance;
  if (auto slash = setting.find('/'); slash != std::string::npos) {
    queue = setting.substr(0, slash);
    instance = setting.substr(slash + 1);
  }
  if (!queue.empty() && !QueueExists(http.get(), queue)) return {};
  cups_dest_t* dest = Cups().cupsGetNamedDest(http.get(), queue.empty() ? nullptr : queue.c_str(),
                                              instance.empty() ? nullptr : instance.c_str());
  if (dest == nullptr) return {};
  Destination destination{dest->name, {}};
  for (int i = 0; i < dest->num_options; ++i) {
    destination.options.emplace_back(dest->options[i].name, dest->options[i].value);
  }
  Cups().cupsFreeDests(1, dest);
  return destination;
}

JobOutcome SubmitJob(const Destination& destination, bool raw, std::string_view data, const char* title) {
  Connection http = Connect();
  if (!http) return {PortCondition::NotReady, {}};
  char uri[HTTP_MAX_URI];
  std::string resource;
  if (!QueueUri(destination.queue, uri, resource)) return {PortCondition::NoUnit, {}};
  const CupsLibrary& cups = Cups();
  ipp_t* request = NewJobRequest(destination, raw, uri, title);
  // One request with the document in its body.
  http_status_t sent = cups.cupsSendRequest(http.get(), request, resource.c_str(),
                                            cups.ippLength(request) + data.size());
  if (sent == HTTP_STATUS_CONTINUE) sent = cups.cupsWriteRequestData(http.get(), data.data(), data.size());
  ipp_t* response =
      sent == HTTP_STATUS_CONTINUE ? cups.cupsGetResponse(http.get(), resource.c_str()) : nullptr;
  cups.ippDelete(request);
  return OutcomeOf(http.get(), response);
}

}  // namespace host
