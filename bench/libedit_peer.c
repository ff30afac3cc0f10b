/* libedit as a peer: reads lines for ever with a 29-column prompt (typing starts in column 30),
   emacs key bindings, no history. */
#include <stdio.h>

#include <histedit.h>

static char* Prompt(EditLine* el) {
  (void)el;
  return "Employee number             :";
}

int main(int argc, char** argv) {
  (void)argc;
  EditLine* el = el_init(argv[0], stdin, stdout, stderr);
  if (el == NULL) return 1;
  el_set(el, EL_PROMPT, Prompt);
  el_set(el, EL_EDITOR, "emacs");
  el_set(el, EL_SIGNAL, 1);
  for (;;) {
    int count = 0;
    const char* line = el_gets(el, &count);
    if (line == NULL || count <= 0) break;
  }
  el_end(el);
  return 0;
}
