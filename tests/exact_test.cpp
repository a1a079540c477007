#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "exact.h"

using rsexp::Exact;

namespace {

struct Op {
    double v;
    bool add;
};

double sum_of(const std::vector<Op>& ops)
{
    Exact e;
    for (const Op& op : ops) op.add ? e.add(op.v) : e.subtract(op.v);
    return e.value();
}

}  // namespace

// Sums whose exact value is known, each rounded once at the end.
TEST(Exact, SumsRoundedOnce)
{
    const double tiny = std::ldexp(1.0, -1074);
    const struct {
        std::vector<Op> ops;
        double want;
    } cases[] = {
        {{}, 0.0},
        {{{1e100, true}, {1.0, true}, {1e100, false}}, 1.0},  // doubles would give 0
        {{{1.0, true}, {3.0, false}}, -2.0},
        {{{0.1, true}, {0.2, true}, {0.3, false}}, std::ldexp(1.0, -55)},  // the exact residue
        // Ties go to even; any bit below the tie rounds up.
        {{{1.0, true}, {std::ldexp(1.0, -53), true}}, 1.0},
        {{{1.0 + DBL_EPSILON, true}, {std::ldexp(1.0, -53), true}}, 1.0 + 2 * DBL_EPSILON},
        {{{1.0, true}, {std::ldexp(1.0, -53), true}, {std::ldexp(1.0, -200), true}},
         1.0 + DBL_EPSILON},
        {{{1.0, true}, {std::ldexp(1.0, -53), true}, {std::ldexp(1.0, -1074), true}},
         1.0 + DBL_EPSILON},
        // Subnormals add exactly, and so does the carry into the normal range.
        {{{tiny, true}, {tiny, true}, {tiny, true}}, 3 * tiny},
        {{{DBL_MIN - tiny, true}, {tiny, true}}, DBL_MIN},
        // Beyond the largest double, and back.
        {{{DBL_MAX, true}, {DBL_MAX, true}}, HUGE_VAL},
        {{{DBL_MAX, true}, {DBL_MAX, true}, {DBL_MAX, false}}, DBL_MAX},
        {{{-DBL_MAX, true}, {DBL_MAX, true}, {-0.0, true}}, 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(sum_of(c.ops), c.want);
}

// What comes and goes leaves exactly what stayed, over many more values
// than pass between two carries, with the ones that leave in another order.
TEST(Exact, WhatLeavesLeavesNoTrace)
{
    std::mt19937_64 gen(7);
    std::lognormal_distribution<double> spread(0.0, 30.0);
    std::vector<double> values(3000000);
    for (double& v : values) v = spread(gen);
    Exact e;
    for (const double v : values) e.add(v);
    const double stay[] = {0.75, std::ldexp(1.0, -600), 3.0};
    for (const double v : stay) e.add(v);
    std::shuffle(values.begin(), values.end(), gen);
    for (const double v : values) e.subtract(v);
    EXPECT_EQ(e.value(), 3.75);  // 2^-600 is far below its last bit
    e.subtract(3.75);
    EXPECT_EQ(e.value(), std::ldexp(1.0, -600));
    e.clear();
    EXPECT_EQ(e.value(), 0.0);
    e.add(2.5);
    EXPECT_EQ(e.value(), 2.5);
}
