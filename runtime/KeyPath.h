// KeyPath: the mark of the functions that every typed key runs through.
#pragma once

// The compiler gathers the functions marked so in one part of the program's code, so that the
// work of a key reaches a few pages of memory rather than pages spread over the whole program:
// each page a key reaches costs time on every key, more than the instructions on it.
#define ORBIQUIL_KEY_PATH [[gnu::hot]]
