// The program's wall clock in the unit its stored times use.
#pragma once

namespace korimel {

// Whole milliseconds since the Unix epoch as a double; 0 when the clock reads before the epoch.
double unix_now_ms();

}  // namespace korimel
