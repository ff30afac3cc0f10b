// StandardStreams: the descriptors 0, 1 and 2 made sure of at start.
#pragma once

namespace host {

// Opens /dev/null as each of standard input, output and error that is closed, before the program
// opens anything else: otherwise the next file it opened (the printer, the terminal) would take a
// closed stream's number, and what is meant for that stream would go there. A closed stream so
// behaves as one redirected to nothing. Where /dev/null cannot be opened the stream stays closed.
void OpenClosedStandardStreams() noexcept;

}  // namespace host
