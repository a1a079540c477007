// What each test of memory found, in one sentence, the same in every front
// end. Each sentence says what the test compared the series with and what a
// result of that test can and cannot tell: a shuffle that flags shows that
// the order matters, not which kind of memory; a result that does not flag
// shows nothing, so it is never read as "no memory".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ar.h"
#include "baseline.h"
#include "calibration.h"
#include "envelope.h"

namespace rsexp {

// The level of every test: a p at or below it flags.
constexpr double level = 0.05;

// The slope test against shuffled copies (blocks of `block` values).
std::string slope_verdict(const Standing& standing, std::int64_t block);

// The whole-curve test against the same copies: the series' curve leaves
// the copies' 95 % band at some length exactly when its p is at most 0.05.
// `lengths` is the number of lengths of the curve, `count` of copies.
std::string curve_verdict(const Envelope& envelope, std::int64_t lengths, std::int64_t block,
                          int count);

// The slope test against copies from an AR(`order`) model fitted to the
// series: a test whose null is short memory.
std::string short_memory_verdict(const Standing& standing, int order);

// "Calibrated H = ..." and "95% interval: A to B", each end beyond the grid
// written as "0.3 or less" or "0.95 or more".
std::string calibrated_text(const Interval& interval);
std::string interval_text(const Interval& interval);

// What the calibrated H and interval assume, and where their figures came
// from: the table at `calibration.n` or `simulated` series at that N.
std::string calibration_note(const Calibration& calibration, bool simulated);

// Whole results, line by line, as every front end prints them after the
// series' count and H.

// The calibrated H, its interval and where they came from; `exact` names the
// front end's way to simulate at the series' own N (rsexp-baseline's
// --exact), for a series longer than the table.
std::vector<std::string> interval_lines(const Calibration& calibration, bool simulated, double h,
                                        std::int64_t n, const std::string& exact);

// The test against shuffled copies: the copies, their figures, and, when H
// can be compared with them, the slope test and the whole-curve test (left
// out when `band` is null: its curves would not fit in memory).
std::vector<std::string> shuffle_lines(const Standing& standing, const Envelope* band, double h,
                                       const Shuffles& shuffles, std::int64_t lengths);

// The test against copies from the fitted model.
std::vector<std::string> short_memory_lines(const Standing& standing, const Ar& model, double h,
                                            int count, std::uint64_t seed);

}  // namespace rsexp
