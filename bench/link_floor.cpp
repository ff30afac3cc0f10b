// The start-up floor of a program linked as orbiquil is (the C++ runtime, terminfo and libcups)
// that does nothing: it writes "> " and ends. The difference to echo_floor is the cost of loading
// those libraries.
#include <cups/cups.h>
#include <term.h>
#include <unistd.h>

int main() {
  // Referenced so that the libraries stay linked and are loaded at start, as in the program.
  volatile auto keepCups = &cupsServer;
  volatile auto keepTerminfo = &setupterm;
  (void)keepCups;
  (void)keepTerminfo;
  return write(STDOUT_FILENO, "> ", 2) == 2 ? 0 : 1;
}
