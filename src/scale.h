// The series as the sweeps read it.
#pragma once

#include <span>
#include <vector>

namespace rsexp {

// The series scaled so that its largest magnitude is about 2^400, by an exact
// power of two: R/S does not change, and sums of squares of the shifted values
// can then neither overflow nor, for any spread that matters, underflow. The
// values are checked on this copy, the one the sweep reads, not on the
// caller's buffer, which may change meanwhile: an infinity or a NaN would
// send the hull walks out of their arrays. False when a value is not finite.
bool scaled(std::span<const double> series, std::vector<double>& x);

}  // namespace rsexp
