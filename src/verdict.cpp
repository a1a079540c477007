/*
 * Turns the figures of the memory tests into the English lines a user reads. The verdict functions
 * each choose one sentence from the p-value, the direction flag or the number of lengths outside
 * the band, and join it from shared phrases so that the wording stays the same across tests. The
 * functions that return a vector build a whole result in reading order: figures first, then a
 * verdict only when compare() finds that H can be ranked against the copies. No state is kept
 * between calls.
 */
#include "fp_contract.h"

#include "verdict.h"

#include <cmath>

#include "numtext.h"

namespace rsexp {

namespace {

// A plural noun phrase, because callers set it in the middle of a sentence and follow it with
// "give". A block of 20 reads "the same values shuffled in blocks of 20".
std::string shuffled(std::int64_t block)
{
    return block == 1 ? "the same values in random order"
                      : "the same values shuffled in blocks of " + integer_text(block);
}

// What a flag of a shuffle test means: the order matters, at all or beyond
// a block; memory is one cause, a trend or a change of level another.
std::string order_matters(std::int64_t block)
{
    if (block == 1)
        return "the order of the values matters: the series has memory, short or long, and this "
               "test cannot tell which.";
    // Shuffling whole blocks keeps the order inside each one, so the copies still hold any
    // dependence shorter than a block. A flag can therefore speak only of what reaches further.
    return "the order of the values matters beyond " + integer_text(block) +
           " values: memory reaching further than a block (short or long), or a trend or a "
           "change of level, and this test cannot tell which.";
}

// Also ends the sentence for too few copies in curve_verdict, so the wording has to hold when
// nothing could be tested as well as when a test did not flag.
std::string not_shown(std::int64_t block)
{
    if (block == 1) return "memory is not shown (which does not show that there is none).";
    return "memory beyond " + integer_text(block) +
           " values is not shown (which does not show that there is none).";
}

// An end of the interval beyond the grid of true H, by the side it lies on:
// an estimate above every 97.5 % point has both ends above the grid.
std::string end_text(double h)
{
    if (std::isnan(h)) return "nan";
    // The sign of the infinity carries the side, and either end of an interval can lie on either
    // side of the grid.
    if (std::isinf(h)) return h < 0 ? "0.3 or less" : "0.95 or more";
    return real_text(h);
}

}  // namespace

std::string slope_verdict(const Standing& s, std::int64_t block)
{
    // Tested before `below`, so a p at or under the level decides the sentence whatever that flag
    // says. A p of exactly 0.05 flags.
    if (s.p <= level) return "H is higher than " + shuffled(block) + " give: " + order_matters(block);
    if (s.below) {
        return "H is lower than " + shuffled(block) +
               " give (anti-persistence): " + order_matters(block);
    }
    return "H is within what " + shuffled(block) + " give: " + not_shown(block);
}

std::string curve_verdict(const Envelope& e, std::int64_t lengths, std::int64_t block, int count)
{
    // With fewer than 19 copies, p = 1 / (count + 1) is above 0.05 even for
    // the farthest curve: there is no band, and nothing can be shown.
    if (count < 19) return "Too few copies for a 95% band of the whole curve: " + not_shown(block);
    // From 19 copies on, the smallest p is 1 / 20 = 0.05, which just reaches the level; with 18 it
    // would be 1 / 19, about 0.053. The choice rests on the count of lengths outside, not on p.
    if (e.outside > 0) {
        return "The curve leaves the band of " + shuffled(block) + " at " +
               integer_text(e.outside) + " of " + integer_text(lengths) +
               " lengths: " + order_matters(block);
    }
    return "The curve stays within the band of " + shuffled(block) + ": " + not_shown(block);
}

std::string short_memory_verdict(const Standing& s, int order)
{
    const std::string model = "AR(" + std::to_string(order) + ")";
    if (s.p <= level) {
        return "H is higher than copies from the fitted " + model +
               " model give: short memory of this kind does not explain it, a sign of long "
               "memory (or of a trend or a change of level).";
    }
    return "H is within what copies from the fitted " + model +
           " model give: short memory can explain it, and long memory is not shown.";
}

std::string calibrated_text(const Interval& i)
{
    // A NaN is not infinite, so it passes this test and is printed as "Calibrated H = nan".
    if (std::isinf(i.h)) return i.h < 0 ? "Calibrated H: below 0.3" : "Calibrated H: above 0.95";
    return "Calibrated H = " + real_text(i.h);
}

std::string interval_text(const Interval& i)
{
    // Both ends may lie beyond the same side: two positive infinities give "0.95 or more to 0.95
    // or more".
    return "95% interval: " + end_text(i.low) + " to " + end_text(i.high);
}

std::string calibration_note(const Calibration& c, bool simulated)
{
    const std::string from =
        simulated ? integer_text(c.copies) + " simulated series at each H for N = " +
                        integer_text(c.n)
                  : "the table for N = " + integer_text(c.n);
    return "(Both assume fractional Gaussian noise, long memory of one H at every scale; from " +
           from + ".)";
}

namespace {

// The copies' mean, spread and points, as every kind of copy gives them.
void describe(const Standing& s, int count, std::vector<std::string>& lines)
{
    // Written only when some copies were dropped: 1000 copies with 997 counted report 3.
    if (s.counted < count)
        lines.push_back("Copies whose H is not a number, left out: " +
                        integer_text(count - s.counted));
    lines.push_back("Mean H of the copies = " + real_text(s.mean));
    lines.push_back("Standard deviation = " + real_text(s.sd));
    lines.push_back("2.5% point = " + real_text(s.low));
    lines.push_back("97.5% point = " + real_text(s.high));
}

// Where H falls among the copies, and p; false, after the line that says
// why, when that cannot be said.
bool compare(const Standing& s, double h, std::vector<std::string>& lines)
{
    // The series' own H is checked before the copies, so when both are unusable only this reason
    // is given. Callers add a verdict only after a true result.
    if (std::isnan(h)) {
        lines.emplace_back("H is not a number, so it cannot be compared with the copies.");
        return false;
    }
    if (s.counted == 0) {
        lines.emplace_back("No copy has an H that is a number, so H cannot be compared with them.");
        return false;
    }
    // The total is the copies that have a numeric H, not the number requested, so it can be
    // smaller than the count printed earlier.
    lines.push_back("Copies with H at or above the series' H: " + integer_text(s.reach) + " of " +
                    integer_text(s.counted));
    // Strictly more than half: 50 ties of 100 add no line, 51 do. Doubling keeps the test in whole
    // numbers.
    if (2 * s.ties > s.counted)
        lines.emplace_back("Most copies tie with the series' H: its order hardly changes the curve.");
    lines.push_back("p = " + real_text(s.p));
    return true;
}

}  // namespace

std::vector<std::string> interval_lines(const Calibration& calibration, bool simulated, double h,
                                        std::int64_t n, const std::string& exact)
{
    const Interval interval = calibrate(calibration, h);
    // The note must come third, since its "Both" refers to the two lines before it.
    std::vector<std::string> lines = {calibrated_text(interval), interval_text(interval),
                                      calibration_note(calibration, simulated)};
    // Concerns the table alone. With a table ending at 4000, a series of 5000 values gets this
    // line and one of 4000 does not.
    if (!simulated && n > calibration.n)
        lines.push_back("(The table stops at N = " + integer_text(calibration.n) + "; " + exact +
                        " computes at this N.)");
    return lines;
}

std::vector<std::string> shuffle_lines(const Standing& s, const Envelope* band, double h,
                                       const Shuffles& shuffles, std::int64_t lengths)
{
    std::vector<std::string> lines;
    lines.push_back("Copies: " + integer_text(shuffles.count) + ", shuffled " +
                    (shuffles.block == 1
                         ? std::string("value by value")
                         : "in blocks of " + integer_text(shuffles.block) + " values") +
                    ", seed " + std::to_string(shuffles.seed));
    describe(s, shuffles.count, lines);
    // A series whose H is not a number (a constant one) has no curve to
    // rank either.
    if (!compare(s, h, lines)) return lines;
    lines.push_back(slope_verdict(s, shuffles.block));
    // Checked after the slope verdict, which needs no band and so still stands, and before the
    // lines below that dereference the pointer.
    if (band == nullptr) {
        lines.emplace_back("Whole curve: not tested, as the copies' curves would not fit in "
                           "memory (fewer copies would).");
        return lines;
    }
    lines.push_back("Whole-curve p = " + real_text(band->p));
    // Takes the number of copies requested, not `s.counted`. With fewer than 19 the p above is
    // still printed, and this sentence says that there is no band.
    lines.push_back(curve_verdict(*band, lengths, shuffles.block, shuffles.count));
    return lines;
}

std::vector<std::string> short_memory_lines(const Standing& s, const Ar& model, double h,
                                            int count, std::uint64_t seed)
{
    std::string phi;
    // The first coefficient brings a leading space and later ones a comma, so the list can follow
    // the word "coefficients" directly, as in " 0.5, -0.2". An empty model leaves the string
    // empty, and the line below then says "no coefficients".
    for (const double c : model.phi) phi += (phi.empty() ? " " : ", ") + real_text(c);
    std::vector<std::string> lines;
    lines.push_back("Model: AR(" + std::to_string(model.order) +
                    "), the order of least AIC from 0 to " + std::to_string(model.max_order) +
                    (model.phi.empty() ? std::string(", no coefficients") : ", coefficients" + phi));
    lines.push_back("Copies: " + integer_text(count) +
                    " from the model, driven by the series' own residuals in random order, seed " +
                    std::to_string(seed));
    describe(s, count, lines);
    // compare() appends its own lines before the verdict is added. When it returns false, its
    // reason is the last line of the result.
    if (compare(s, h, lines)) lines.push_back(short_memory_verdict(s, model.order));
    return lines;
}

}  // namespace rsexp
