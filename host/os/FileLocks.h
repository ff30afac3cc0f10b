// FileLocks: the exclusive lock on a whole file under which a copy is written to a file that
// stands in for the printer, or a row to a record file, so that the writes of programs at work at
// once follow one another whole.
#pragma once

namespace host {

// Tries, without waiting, to lock the whole of the file open on `fd` (open for writing) against
// other programs, to the end however long it grows; closing `fd` gives the lock up. False while
// another program holds a lock on it; true when the file is ours, locked, or on a file system
// without such locks (it is then written without them).
//
// On Linux the lock is of both kinds, flock's and a POSIX record lock held by the open file (an
// open file description lock), or neither while another program holds one. Elsewhere it is a
// classic POSIX record lock, which is the process's: closing any descriptor of this process on
// the file ends it, so nothing else here opens the file while a copy holds it. (On the BSDs and
// macOS flock's locks and the record locks are one, so it keeps flock's users out too.)
bool TryLockWholeFile(int fd);

}  // namespace host
