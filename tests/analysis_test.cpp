#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "chunks.h"
#include "share.h"
#include "each_kernel.h"
#include "sweep.h"
#include "sweep_kernels.h"
#include "numtext.h"
#include "reference.h"

using namespace rsexp;

namespace {

std::vector<Plot> run(const std::vector<double>& series, unsigned threads = 2)
{
    std::vector<Plot> out;
    EXPECT_TRUE(curve(series, out, threads));
    return out;
}

// The table and H lines as the program prints them.
std::string printed(const std::vector<Plot>& table)
{
    std::string s;
    for (const Plot& p : table) s += real_text(p.x) + " " + real_text(p.y) + "\n";
    return s + "H = " + real_text(slope(table)) + "\n";
}

// Deterministic test data.
class Source {
public:
    explicit Source(std::uint64_t state) : gen_(state) {}
    double uniform() { return static_cast<double>(gen_() >> 11) * 0x1p-53; }
    double gauss()
    {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log1p(-u)) * std::cos(6.283185307179586 * v);
    }
    int below(int n) { return static_cast<int>(gen_() % static_cast<std::uint64_t>(n)); }

private:
    std::mt19937_64 gen_;
};

using Family = std::function<std::vector<double>(Source&, int)>;

std::vector<double> noise(Source& src, int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(src.gauss());
    return v;
}

std::vector<double> walk(Source& src, int n)
{
    std::vector<double> v;
    double x = 0;
    for (int i = 0; i < n; ++i) v.push_back(x += src.gauss());
    return v;
}

// Integer steps with long runs of repeated values.
std::vector<double> integer_runs(Source& src, int n)
{
    std::vector<double> v;
    int x = 0;
    while (static_cast<int>(v.size()) < n) {
        x += src.below(7) - 3;
        for (int r = src.below(12); r >= 0 && static_cast<int>(v.size()) < n; --r) v.push_back(x);
    }
    return v;
}

std::vector<double> offset(std::vector<double> v, double by)
{
    for (double& x : v) x += by;
    return v;
}

std::vector<double> times(std::vector<double> v, double by)
{
    for (double& x : v) x *= by;
    return v;
}

bool close(double got, double want)
{
    if (std::isnan(want)) return std::isnan(got);
    const double tol = std::fabs(want) < 1e-3 ? 1e-10 : 1e-10 * std::fabs(want);
    return std::fabs(got - want) <= tol;
}

}  // namespace

TEST(Analysis, WorkedExamples)
{
    const struct {
        std::vector<double> series;
        const char* ys;  // the y column as printed
        const char* h;
    } cases[] = {
        {{1, 2, 3, 4}, "0.0880456 0.252575", "1.31688"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, "0.0880456 0.252575 0.326606 0.420769 0.477121 0.54301", "1.04074"},
        // R and S are averaged separately: averaging R/S per window would
        // give 0.147723 for the first point.
        {{2, 7, 1, 8, 2, 8, 1, 8}, "0.14778 0.0601312 0.201704 0.115167 0.224958 0.115764", "0.0877598"},
        // The one-pass variance turns this into NaN; the true H is 1.0189.
        {{0.1, 0.1, 0.1, 0.5, 0.7, 0.2}, "0.129313 0.269866 0.371627 0.43255", "1.0189"},
        // Every window of every length constant: 0/0 at each point.
        {{5, 5, 5, 5, 5}, "nan nan nan", "nan"},
        // Equal values a double cannot hold exactly still give R = S = 0, so
        // the constant window adds nothing and R/S is that of the other
        // window of each length: sqrt(2) and sqrt(3).
        {{1.1, 1.1, 1.1, 2.2}, "0.150515 0.238561", "0.70471"},
    };
    for (const auto& c : cases) {
        const auto table = run(c.series);
        ASSERT_EQ(table.size(), c.series.size() - 2);
        std::string ys;
        for (const Plot& p : table) {
            if (!ys.empty()) ys += ' ';
            ys += real_text(p.y);
        }
        EXPECT_EQ(ys, c.ys);
        EXPECT_EQ(real_text(slope(table)), c.h);
    }
    const auto eight = run({1, 2, 3, 4, 5, 6, 7, 8});
    std::string xs;
    for (const Plot& p : eight) xs += real_text(p.x) + " ";
    EXPECT_EQ(xs, "0.477121 0.60206 0.69897 0.778151 0.845098 0.90309 ");
}

TEST(Analysis, AgreesWithHighPrecisionReference)
{
    const struct {
        const char* name;
        Family make;
        int n;
    } families[] = {
        {"white noise", noise, 300},
        {"random walk", walk, 200},
        {"integer runs", integer_runs, 250},
        {"noise + 1e6", [](Source& s, int n) { return offset(noise(s, n), 1e6); }, 150},
        {"walk + 1e9", [](Source& s, int n) { return offset(walk(s, n), 1e9); }, 150},
        {"runs + 1e9", [](Source& s, int n) { return offset(integer_runs(s, n), 1e9); }, 150},
        {"noise * 2^-600", [](Source& s, int n) { return times(noise(s, n), 0x1p-600); }, 120},
        {"walk * 2^600", [](Source& s, int n) { return times(walk(s, n), 0x1p600); }, 120},
        {"uniform [0,1)", [](Source& s, int n) { std::vector<double> v; for (int i = 0; i < n; ++i) v.push_back(s.uniform()); return v; }, 100},
    };
    std::uint64_t state = 20261215;
    for (const auto& f : families) {
        Source src(state++);
        const std::vector<double> series = f.make(src, f.n);
        const auto want = reference::analyse(series);
        const auto got = run(series, 3);
        ASSERT_EQ(got.size(), want.y.size()) << f.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(close(got[i].y, want.y[i]))
                << f.name << " length " << i + 3 << ": " << got[i].y << " vs " << want.y[i];
        }
        EXPECT_TRUE(close(slope(got), want.h)) << f.name << ": " << slope(got) << " vs " << want.h;
        EXPECT_EQ(printed(got), reference::text(want)) << f.name;
    }
}

// A figure whose exact value is 0 comes out as a tiny number instead (for
// `0 1 1 2`, H = -2.22153e-16): near zero the error is absolute, and it grows
// with the length of the series. README states the bound checked here,
// N^2 * 2^-52, for the points and H alike; figures further from 0 must still
// agree to the relative tolerance above.
TEST(Analysis, FiguresNearZeroWithinAbsoluteBound)
{
    // a b a b ...: every window of even length has R = S = |b - a| / 2, so
    // its point is exactly 0.
    const auto alternate = [](double a, double b, int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) v.push_back(i % 2 ? b : a);
        return v;
    };
    const struct {
        const char* name;
        std::vector<double> series;
    } cases[] = {
        {"0 1 1 2 (H exactly 0)", {0, 1, 1, 2}},
        {"0.1 0.3, 20 values", alternate(0.1, 0.3, 20)},
        {"0.1 0.3, 100 values", alternate(0.1, 0.3, 100)},
        {"1 3, 100 values", alternate(1, 3, 100)},
        {"1e9+0.1 1e9+0.3, 100 values", alternate(1e9 + 0.1, 1e9 + 0.3, 100)},
        {"2.9e-5 -7.3e-5, 100 values", alternate(2.9e-5, -7.3e-5, 100)},
    };
    for (const auto& c : cases) {
        const double n = static_cast<double>(c.series.size());
        const double bound = n * n * 0x1p-52;
        const auto want = reference::analyse(c.series);
        const auto got = run(c.series);
        ASSERT_EQ(got.size(), want.y.size()) << c.name;
        int near_zero = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (std::fabs(want.y[i]) < bound) {
                ++near_zero;
                EXPECT_LE(std::fabs(got[i].y - want.y[i]), bound)
                    << c.name << " length " << i + 3 << ": " << got[i].y << " vs " << want.y[i];
            } else {
                EXPECT_TRUE(close(got[i].y, want.y[i]))
                    << c.name << " length " << i + 3 << ": " << got[i].y << " vs " << want.y[i];
            }
        }
        if (std::fabs(want.h) < bound) ++near_zero;
        EXPECT_LE(std::fabs(slope(got) - want.h), bound) << c.name << ": " << slope(got) << " vs " << want.h;
        EXPECT_GT(near_zero, 0) << c.name << " has no figure near 0";
    }
}

TEST(Analysis, OffsetsAndPowerOfTwoScalesChangeNoFigure)
{
    Source src(7);
    std::vector<double> base = integer_runs(src, 400);
    std::vector<double> steps = walk(src, 400);
    for (double& x : steps) x = std::round(x * 16);  // integers: exact after any offset below 2^53
    for (const auto& series : {base, steps}) {
        const std::string text = printed(run(series));
        EXPECT_EQ(printed(run(offset(series, 1e6))), text);
        EXPECT_EQ(printed(run(offset(series, 1e9))), text);
        EXPECT_EQ(printed(run(offset(series, -1e12))), text);
        for (const double scale : {0x1p-600, 0x1p-1, 0x1p3, 0x1p600}) EXPECT_EQ(printed(run(times(series, scale))), text);
    }
}

TEST(Analysis, SameBitsForAnyThreadCount)
{
    Source src(11);
    const std::vector<double> series = walk(src, 1500);
    const auto one = run(series, 1);
    for (const unsigned threads : {2u, 7u}) {
        const auto many = run(series, threads);
        ASSERT_EQ(many.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(std::memcmp(&many[i], &one[i], sizeof(Plot)), 0) << threads << " threads, entry " << i;
        }
    }
}

TEST(Analysis, ProgressCountsEveryWindowOnce)
{
    Source src(3);
    const std::vector<double> series = noise(src, 700);
    std::uint64_t last = 0;
    bool monotone = true;
    std::vector<Plot> out;
    ASSERT_TRUE(curve(series, out, 2, [&](std::uint64_t done) {
        monotone = monotone && done >= last;
        last = done;
    }));
    EXPECT_TRUE(monotone);
    EXPECT_EQ(last, window_count(700));
    EXPECT_EQ(window_count(4), 3u);
    EXPECT_EQ(window_count(100000), 4999850001u);
}

// The work split into runs of chunks, as processes would share it, and added
// up in one tree: the same bits as the whole curve, for any cuts, aligned or
// not, and with the windows of every chunk counted once.
TEST(Analysis, SameBitsForAnySplitOfTheChunks)
{
    Source src(21);
    for (const auto& series : {walk(src, 3000), offset(integer_runs(src, 2200), 1e9),
                               noise(src, 300)}) {
        const auto n = static_cast<std::int64_t>(series.size());
        const int chunks = chunk_count(n);
        const auto whole = run(series, 2);
        std::vector<std::vector<int>> splits = {{0, chunks}, {0, 1, chunks}, {0, chunks - 1, chunks}};
        std::vector<int> every;
        for (int c = 0; c <= chunks; ++c) every.push_back(c);
        splits.push_back(every);
        for (int cuts = 0; cuts < 6; ++cuts) {
            std::vector<int> s = {0, chunks};
            for (int k = 0; k <= cuts; ++k) s.push_back(src.below(chunks + 1));
            std::sort(s.begin(), s.end());
            splits.push_back(s);
        }
        for (const auto& split : splits) {
            Tree tree(n);
            std::uint64_t windows = 0;
            for (std::size_t k = 0; k + 1 < split.size(); ++k) {
                std::vector<Sums> nodes;
                ASSERT_EQ(part(series, split[k], split[k + 1], 1 + k % 2, nodes, {}), Ending::done);
                for (Sums& node : nodes) tree.add(std::move(node));
                windows += chunk_windows(n, split[k], split[k + 1]);
            }
            EXPECT_EQ(windows, window_count(n));
            std::vector<Plot> out;
            tree.finish(out);
            ASSERT_EQ(out.size(), whole.size());
            EXPECT_EQ(std::memcmp(out.data(), whole.data(), out.size() * sizeof(Plot)), 0)
                << "N = " << n << ", " << split.size() - 1 << " runs of chunks";
        }
    }
}

// A share hands out each block once, in order, and is only ever cut at a
// chunk boundary no block of which has been handed out.
TEST(Share, CutsOnlyWhereNoBlockIsHandedOut)
{
    const std::int64_t n = 64 * 4 * 10 + 2;  // 10 chunks of 4 blocks
    ASSERT_EQ(chunk_count(n), 10);
    struct Case {
        int from, to, claims, at, end;
    };
    for (const Case c : {Case{0, 10, 0, 5, 5}, Case{0, 10, 1, 0, 1}, Case{0, 10, 4, 0, 1},
                         Case{0, 10, 5, 1, 2}, Case{2, 6, 3, 4, 4}, Case{2, 6, 3, 8, 6},
                         Case{2, 6, 16, 3, 6}, Case{3, 3, 0, 3, 3}}) {
        Share share(n, c.from, c.to);
        for (int k = 0; k < c.claims; ++k) ASSERT_EQ(share.claim(), c.from * 4 + k);
        EXPECT_EQ(share.cut(c.at), c.end) << c.from << ".." << c.to << " cut at " << c.at;
        EXPECT_EQ(share.end(), c.end);
        int left = 0;
        while (share.claim() >= 0) ++left;
        EXPECT_EQ(left, std::max(0, c.end * 4 - c.from * 4 - c.claims));
    }
}

// A share cut while its workers run ends where cut() says, and the rest of
// the chunks, done elsewhere, give the same bits as the whole curve.
TEST(Share, CutWhileRunningLeavesTheRestWhole)
{
    Source src(5);
    const auto series = walk(src, 6000);
    const auto n = static_cast<std::int64_t>(series.size());
    const int chunks = chunk_count(n);
    const auto whole = run(series, 2);
    for (const int at : {1, chunks / 2, chunks - 1}) {
        Share share(n, 0, chunks);
        int end = -1;
        std::vector<Sums> nodes;
        const Stop cut_once = [&] {
            if (end < 0) end = share.cut(at);
            return false;
        };
        ASSERT_EQ(part(series, share, 2, nodes, cut_once, {}, std::chrono::milliseconds(1)),
                  Ending::done);
        if (end < 0) end = chunks;  // done before the first question
        EXPECT_GE(end, at);
        EXPECT_EQ(share.end(), end);
        ASSERT_EQ(part(series, end, chunks, 1, nodes, {}), Ending::done);
        Tree tree(n);
        for (Sums& node : nodes) tree.add(std::move(node));
        std::vector<Plot> out;
        tree.finish(out);
        ASSERT_EQ(out.size(), whole.size());
        EXPECT_EQ(std::memcmp(out.data(), whole.data(), out.size() * sizeof(Plot)), 0)
            << "cut at " << at << ", ended at " << end;
    }
}

namespace rsexp {
void PrintTo(Kernel kernel, std::ostream* out) { *out << kernel_name(kernel); }
}  // namespace rsexp

// The wide kernels do the same operations in the same order as SSE2 on every
// window, so every figure, and every per-length sum, must match bit for bit.
// Each kernel this processor lacks is skipped.
class Kernels : public EachKernel {};

INSTANTIATE_TEST_SUITE_P(Each, Kernels, testing::ValuesIn(all_kernels), kernel_label);

TEST(Kernels, BestIsTheWidestSupported)
{
    EXPECT_TRUE(supported(Kernel::sse2));
    Kernel widest = Kernel::sse2;
    for (const Kernel k : all_kernels) {
        if (supported(k)) widest = k;
    }
    EXPECT_EQ(best_kernel(), widest);
}

// Every kernel gives the same bits, so a dispatch that handed one kernel's
// code out for another (AVX2's where AVX-512 is asked for) would pass every
// other test, and the other kernel's tests would test nothing of their own.
TEST(Kernels, EachHasItsOwnEntryPoint)
{
    EXPECT_EQ(sweep::entry(Kernel::sse2), &sweep::run_sse2);
#ifdef RSEXP_WIDE_KERNELS
    EXPECT_EQ(sweep::entry(Kernel::avx2), &sweep::run_avx2);
    EXPECT_EQ(sweep::entry(Kernel::avx512), &sweep::run_avx512);
#else
    EXPECT_FALSE(supported(Kernel::avx2) || supported(Kernel::avx512));
#endif
#ifdef RSEXP_NEON_KERNEL
    EXPECT_EQ(sweep::entry(Kernel::neon), &sweep::run_neon);
#else
    EXPECT_FALSE(supported(Kernel::neon));
#endif
}

// Series for the kernel tests: the reference test's kinds of data, equal
// values, and offsets and scales that leave the sums tiny against the values.
const struct {
    const char* name;
    Family make;
} kinds[] = {
    {"noise", noise},
    {"walk", walk},
    {"integer runs", integer_runs},
    {"equal values", [](Source&, int n) { return std::vector<double>(static_cast<std::size_t>(n), 1.1); }},
    {"noise + 1e6, * 2^-600", [](Source& s, int n) { return times(offset(noise(s, n), 1e6), 0x1p-600); }},
    {"runs + 1e9", [](Source& s, int n) { return offset(integer_runs(s, n), 1e9); }},
};

TEST_P(Kernels, AgreeWithReferenceAndSse2)
{
    std::uint64_t state = 515;
    for (const auto& kind : kinds) {
        Source src(state++);
        const std::vector<double> series = kind.make(src, 150);
        std::vector<Plot> base, got;
        ASSERT_TRUE(curve(series, base, 1, {}, Kernel::sse2));
        ASSERT_TRUE(curve(series, got, 3, {}, GetParam()));
        ASSERT_EQ(got.size(), base.size()) << kind.name;
        EXPECT_EQ(std::memcmp(got.data(), base.data(), got.size() * sizeof(Plot)), 0) << kind.name;
        EXPECT_EQ(printed(got), reference::text(reference::analyse(series))) << kind.name;
    }
}

// Random series of many lengths, so that the last group of starts has every
// count from 1 to 64 and the windows left over after the kernel's lanes
// (and the short windows of a group) all occur. Under an emulator the
// longest has 20 groups of starts instead of 47.
#ifdef RSEXP_EMULATED
constexpr int longest = 1301;
#else
constexpr int longest = 3001;
#endif
TEST_P(Kernels, SameSumsAsSse2ForEveryGroupShape)
{
    Source pick(99);
    for (const auto& kind : kinds) {
        for (const int n : {4, 5, 6, 9, 12, 66, 67, 70, 131, 200, 389, 1000, longest}) {
            Source src(static_cast<std::uint64_t>(n) * 31 + 7);
            const std::vector<double> x = kind.make(src, n);
            std::vector<double> inv(static_cast<std::size_t>(n) + 1);
            for (int len = 1; len <= n; ++len) inv[static_cast<std::size_t>(len)] = 1.0 / len;
            Sweep base(static_cast<std::size_t>(n), Kernel::sse2);
            Sweep wide(static_cast<std::size_t>(n), GetParam());
            for (int first = 0; first < n - 2; first += Sweep::group) {
                // The full group, and a group of random size from the same start.
                const int full = std::min(Sweep::group, n - 2 - first);
                for (const int count : {full, 1 + pick.below(full)}) {
                    const auto size = static_cast<std::size_t>(n - first) + 1;
                    std::vector<double> r0(size), s0(size), r1(size), s1(size);
                    base.run(x.data(), n, first, count, inv.data(), r0.data(), s0.data());
                    wide.run(x.data(), n, first, count, inv.data(), r1.data(), s1.data());
                    for (std::size_t len = 3; len < size; ++len) {
                        ASSERT_EQ(std::memcmp(&r0[len], &r1[len], sizeof(double)), 0)
                            << kind.name << " n " << n << " first " << first << " count " << count
                            << " length " << len << ": R " << r1[len] << " vs " << r0[len];
                        ASSERT_EQ(std::memcmp(&s0[len], &s1[len], sizeof(double)), 0)
                            << kind.name << " n " << n << " first " << first << " count " << count
                            << " length " << len << ": S " << s1[len] << " vs " << s0[len];
                    }
                }
            }
        }
    }
}

namespace {

// R of the window x[a .. a + len) straight from the definition, in plain
// doubles: exact when len is a power of two and the values small integers,
// as the mean and every running sum of deviations then are.
double exact_range(const std::vector<double>& x, int a, int len)
{
    const auto at = [&](int k) { return x[static_cast<std::size_t>(a + k)]; };
    double sum = 0.0;
    for (int k = 0; k < len; ++k) sum += at(k);
    const double mean = sum / len;
    double run = 0.0, hi = 0.0, lo = 0.0;
    for (int k = 0; k < len; ++k) {
        run += at(k) - mean;
        hi = std::max(hi, run);
        lo = std::min(lo, run);
    }
    return hi - lo;
}

std::uint64_t bits_of(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

// A group adds the windows of one length in the order of their starts, the
// order that makes the curve's bits; nothing but the stored curves would
// show another. Each window's S comes from the sweep run on its start alone
// (S depends on the window's own values only); R is taken at power-of-two
// lengths, where the test computes it exactly. S has all 53 bits, so its sums
// from zero, as the analysis starts them, round differently in another
// order. R has only a few fraction bits here and would add up exactly in any
// order from zero, so its sums start from 2^52, whose ulp is 1, as a large
// running total would: then its halves round to even and the order shows.
// It is checked that the reverse order gives other bits, both at lengths
// below the group's size (most of whose windows end before the group's last
// start and are measured directly) and above it (measured on the hulls).
TEST_P(Kernels, SumsInTheOrderOfStarts)
{
    constexpr int count = Sweep::group;
    constexpr int n = count + 130;
    constexpr double seed = 0x1p52;
    Source src(404);
    std::vector<double> x;
    for (int i = 0; i < n; ++i) x.push_back(src.below(10));
    std::vector<double> inv(n + 1);
    for (int len = 1; len <= n; ++len) inv[static_cast<std::size_t>(len)] = 1.0 / len;
    Sweep sweep(n, GetParam());
    std::vector<std::vector<double>> alone(count);
    for (int a = 0; a < count; ++a) {
        std::vector<double> r(n + 1, 0.0), s(n + 1, 0.0);
        sweep.run(x.data(), n, a, 1, inv.data(), r.data(), s.data());
        alone[static_cast<std::size_t>(a)] = s;
    }
    std::vector<double> r(n + 1, seed), s(n + 1, 0.0);
    sweep.run(x.data(), n, 0, count, inv.data(), r.data(), s.data());

    int reordered[2][2] = {};  // [R, S][short, long]: lengths where reversing shows
    for (int len = 3; len <= n; ++len) {
        const int starts = std::min(count, n - len + 1);
        const bool power = (len & (len - 1)) == 0;
        double sr = seed, ss = 0.0, back_r = seed, back_s = 0.0;
        for (int a = 0; a < starts; ++a) {
            if (power) sr += exact_range(x, a, len);
            ss += alone[static_cast<std::size_t>(a)][static_cast<std::size_t>(len)];
        }
        for (int a = starts; a-- > 0;) {
            if (power) back_r += exact_range(x, a, len);
            back_s += alone[static_cast<std::size_t>(a)][static_cast<std::size_t>(len)];
        }
        const auto i = static_cast<std::size_t>(len);
        EXPECT_EQ(bits_of(s[i]), bits_of(ss)) << "S, length " << len << ": " << s[i] << " vs " << ss;
        reordered[1][len >= count] += bits_of(back_s) != bits_of(ss);
        if (!power) continue;
        EXPECT_EQ(bits_of(r[i]), bits_of(sr)) << "R, length " << len << ": " << r[i] - seed << " vs " << sr - seed;
        reordered[0][len >= count] += bits_of(back_r) != bits_of(sr);
    }
    for (const int k : {0, 1}) {
        EXPECT_GT(reordered[k][0], 0) << (k ? "S" : "R") << ": no short length where the order shows";
        EXPECT_GT(reordered[k][1], 0) << (k ? "S" : "R") << ": no long length where the order shows";
    }
}
