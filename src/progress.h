// What the front ends' progress lines say: how far a run is, and how long
// the rest should take at the pace so far.
#pragma once

#include <string>

namespace rsexp {

// `done` of `total` in whole percent, 0 to 100 (100 for no work at all).
int percent(double done, double total);

// The time left, from the time `elapsed_ms` that `done` of `total` took, as
// shown beside the percent: "about 40 s left", "about 12 min left",
// "about 2 h 05 min left". Empty while the pace cannot be told yet (the
// first two seconds, or nothing done).
std::string time_left(double elapsed_ms, double done, double total);

}  // namespace rsexp
