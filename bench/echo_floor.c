/* The floor for echo latency: raw mode, read a byte, write it back, nothing else.
   It writes "> " once at start so that its start-up can be timed like the others. */
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios saved, raw;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  if (write(STDOUT_FILENO, "> ", 2) != 2) return 1;
  unsigned char c;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    if (c == 4) break; /* Ctrl-D ends it */
    if (write(STDOUT_FILENO, &c, 1) != 1) break;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
