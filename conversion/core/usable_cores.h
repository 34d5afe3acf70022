// How many cores this process may run on, for the helper threads of one conversion.
#pragma once

/// The cores the process may run on: under `taskset -c 0,1` two, not every core of the
/// machine, whose workers would only take turns on those two. At least 1.
unsigned usable_cores();
