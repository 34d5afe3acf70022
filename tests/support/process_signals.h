// What /proc tells of a running process's signals, for tests that must send a signal only
// once the process is ready for it, or only once it has taken the one before.
#pragma once

#include <sys/types.h>

namespace process_signals {

/// True when the process `pid` has a handler of its own for `signal_number`.
bool caught(pid_t pid, int signal_number);
/// True while `signal_number` is pending for the process `pid`, not yet taken by a thread.
bool pending(pid_t pid, int signal_number);

} // namespace process_signals
