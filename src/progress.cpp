/*
 * Works out the percentage and the remaining-time phrase purely from the arguments, keeping no
 * state between calls.
 */
#include "fp_contract.h"

#include "progress.h"

#include <algorithm>
#include <cmath>

namespace rsexp {

int percent(double done, double total)
{
    // Negated so that a NaN total ends here too, not in the cast below.
    if (!(total > 0)) return 100;
    return static_cast<int>(std::clamp(100.0 * done / total, 0.0, 100.0));
}

std::string time_left(double elapsed_ms, double done, double total)
{
    if (!(elapsed_ms >= 2000 && done > 0 && total >= done)) return {};
    // The pace so far holds for the rest: every window costs about the same.
    const double seconds = elapsed_ms / 1000 * (total - done) / done;
    if (seconds < 90) return "about " + std::to_string(std::lround(seconds)) + " s left";
    // Rounded before the split into hours, so 7170 s becomes 120 min and "2 h 00", not "1 h 60".
    const long minutes = std::lround(seconds / 60);
    if (minutes < 90) return "about " + std::to_string(minutes) + " min left";
    const long hours = minutes / 60;
    const long rest = minutes % 60;
    return "about " + std::to_string(hours) + " h " + (rest < 10 ? "0" : "") +
           std::to_string(rest) + " min left";
}

}  // namespace rsexp
