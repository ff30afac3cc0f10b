/* GNU readline as a peer: reads lines for ever with a 29-column prompt, so that typing starts in
   column 30 as on the program's entry pages. No history, no completion. */
#include <stdio.h>
#include <stdlib.h>

#include <readline/readline.h>

#define PROMPT "Employee number             :"

int main(void) {
  rl_bind_key('\t', rl_insert);
  for (;;) {
    char* line = readline(PROMPT);
    if (line == NULL) break;
    free(line);
  }
  return 0;
}
