#include "fp_contract.h"

#include "baseline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "shuffle.h"

namespace rsexp {

namespace {

// One copy's figures, into its own places in `h` and `curves`.
void keep(const std::vector<Plot>& points, int k, std::vector<double>& h,
          std::vector<double>* curves)
{
    const auto i = static_cast<std::size_t>(k);
    h[i] = slope(points);
    if (curves == nullptr) return;
    auto at = curves->begin() + static_cast<std::ptrdiff_t>(i * points.size());
    for (const Plot& p : points) *at++ = p.y;
}

// The copies one after the other, each spread over every thread.
Ending one_by_one(std::span<const double> series, const Shuffles& shuffles, unsigned threads,
                  std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
                  const Tally& tick)
{
    const auto windows =
        static_cast<double>(window_count(static_cast<std::int64_t>(series.size())));
    std::vector<double> copy;
    copy.reserve(series.size());
    std::vector<Plot> points;
    points.reserve(series.size() - 2);
    for (int k = 0; k < shuffles.count; ++k) {
        // A copy can take less time than curve() waits before it asks.
        if (stop && stop()) return Ending::stopped;
        shuffle(series, shuffles.block, shuffles.seed, static_cast<std::uint64_t>(k), copy);
        const double before = windows * static_cast<double>(k);
        Tick each;
        if (tick) each = [&](std::uint64_t done) { tick(before + static_cast<double>(done)); };
        const Ending ending = curve(std::span<const double>(copy), points, threads, stop, each);
        if (ending != Ending::done) return ending;
        keep(points, k, h, curves);
    }
    return Ending::done;
}

// Several copies at a time, each on a thread of its own.
Ending side_by_side(std::span<const double> series, const Shuffles& shuffles, unsigned threads,
                    std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
                    const Tally& tick)
{
    const auto windows =
        static_cast<double>(window_count(static_cast<std::int64_t>(series.size())));
    std::atomic<int> next{0};
    std::atomic<bool> halt{false};
    std::atomic<bool> lost{false};  // a copy could not be computed
    std::atomic<int> done{0};  // copies finished
    std::atomic<unsigned> running{0};
    std::mutex mutex;
    std::condition_variable finished;
    const Stop halted = [&halt] { return halt.load(); };

    const unsigned wanted = std::min(std::max(threads, 1u), static_cast<unsigned>(shuffles.count));
    // The windows done so far of the copy each worker is on, for the ticks.
    std::vector<std::atomic<std::uint64_t>> current(wanted);

    auto work = [&](unsigned t) {
        try {
            std::vector<double> copy;
            std::vector<Plot> points;
            const Tick mine = [&current, t](std::uint64_t windows_done) {
                current[t].store(windows_done);
            };
            for (;;) {
                const int k = next.fetch_add(1);
                if (k >= shuffles.count || halt.load()) break;
                shuffle(series, shuffles.block, shuffles.seed, static_cast<std::uint64_t>(k), copy);
                const Ending ending =
                    curve(std::span<const double>(copy), points, 1, halted, tick ? mine : Tick{});
                if (ending == Ending::stopped) break;
                if (ending != Ending::done) {
                    lost.store(true);
                    halt.store(true);
                    break;
                }
                keep(points, k, h, curves);
                current[t].store(0);
                done.fetch_add(1);
            }
        } catch (const std::bad_alloc&) {
            lost.store(true);
            halt.store(true);
        }
        std::lock_guard<std::mutex> lock(mutex);
        running.fetch_sub(1);
        finished.notify_all();
    };

    std::vector<std::thread> workers;
    // No worker outlives this frame, however it is left (a stop or a tick
    // that throws).
    struct Joiner {
        std::atomic<bool>& halt;
        std::vector<std::thread>& workers;
        ~Joiner()
        {
            halt.store(true);
            for (auto& w : workers)
                if (w.joinable()) w.join();
        }
    } joiner{halt, workers};
    workers.reserve(wanted);
    for (unsigned t = 0; t < wanted; ++t) {
        running.fetch_add(1);
        try {
            workers.emplace_back(work, t);
        } catch (const std::exception&) {
            running.fetch_sub(1);  // carry on with the threads there are
            break;
        }
    }
    if (workers.empty()) return one_by_one(series, shuffles, 1, h, curves, stop, tick);

    const auto so_far = [&] {
        double sum = static_cast<double>(done.load()) * windows;
        for (const auto& c : current) sum += static_cast<double>(c.load());
        return sum;
    };
    bool stopped = false;
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(50),
                              [&] { return running.load() == 0; })) {
        lock.unlock();
        if (tick) tick(so_far());
        if (!stopped && stop && stop()) {
            stopped = true;
            halt.store(true);
        }
        lock.lock();
    }
    lock.unlock();
    for (auto& w : workers) w.join();
    if (lost.load()) return Ending::no_memory;
    if (tick) tick(static_cast<double>(done.load()) * windows);
    if (stopped || (stop && stop())) return Ending::stopped;
    return Ending::done;
}

}  // namespace

Ending baseline(std::span<const double> series, const Shuffles& shuffles, unsigned threads,
                std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
                const Tally& tick)
{
    const std::size_t n = series.size();
    if (n < 4 || shuffles.count < 1) return Ending::done;
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return Ending::no_memory;
    for (const double v : series)
        if (!std::isfinite(v)) return Ending::not_finite;
    try {
        const auto count = static_cast<std::size_t>(shuffles.count);
        h.assign(count, 0.0);
        if (curves != nullptr) curves->assign(count * (n - 2), 0.0);
        // A copy on each thread measured a quarter faster than each copy on
        // all threads at N = 1,000 (no start and end of threads per copy),
        // and as fast at N = 20,000; with fewer copies than threads, only
        // spreading each copy keeps every thread busy.
        if (static_cast<unsigned>(shuffles.count) >= threads)
            return side_by_side(series, shuffles, threads, h, curves, stop, tick);
        return one_by_one(series, shuffles, threads, h, curves, stop, tick);
    } catch (const std::bad_alloc&) {
        return Ending::no_memory;
    }
}

double run_windows(std::int64_t n, int count)
{
    return static_cast<double>(window_count(n)) * (static_cast<double>(count) + 1.0);
}

int percent(double done, double total)
{
    if (!(total > 0)) return 100;
    return static_cast<int>(std::clamp(100.0 * done / total, 0.0, 100.0));
}

double quantile(std::span<const double> sorted, double q)
{
    if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(at);
    if (i + 1 >= sorted.size()) return sorted.back();
    const double f = at - static_cast<double>(i);
    return sorted[i] + f * (sorted[i + 1] - sorted[i]);
}

// The rounding of the curve's points depends on the order of the values:
// the ratio under each log10 (itself correctly rounded) comes from sums
// over windows that hold other values in a copy. Copies whose curves are
// exactly the series' (a constant series with one spike, where every order
// gives the same R/S) gave H, the least-squares slope of the N - 2 points,
// 0.5 to 3.5 ulp from the series' H from N = 50 to N = 30,000, with no
// growth in N: the ratios come from values scaled by a power of two and
// measured from a value inside each window, which keeps them well
// conditioned. (README bounds a point whose exact value is 0 only by
// N^2 * 2^-52, which passes 1e-9 above N = 2,100; that is a worst case for
// ratios of exactly 1, and the measured copies above stayed at a few ulp.) A relative 1e-9 of max(|H|, 1) is over a million times
// that, so no tie is missed; and it is far below any spread the copies' H
// show when the order matters (their standard deviation is of the order of
// 1 / sqrt(N), 1e-3 at N = 10^6), so no copy that differs is made a tie, and
// a tie only ever counts against memory.
double tolerance(double h)
{
    if (!std::isfinite(h)) return 0;
    return 1e-9 * std::max(std::fabs(h), 1.0);
}

Standing standing(double h, std::span<const double> copies)
{
    std::vector<double> sorted;
    sorted.reserve(copies.size());
    for (const double c : copies)
        if (!std::isnan(c)) sorted.push_back(c);
    std::sort(sorted.begin(), sorted.end());
    Standing s;
    s.counted = static_cast<std::int64_t>(sorted.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (sorted.empty()) {
        s.mean = s.sd = s.low = s.high = s.p = nan;
        return s;
    }
    // In copy order, not sorted order, so that the sums are those of the
    // copies as they were made.
    double sum = 0;
    for (const double c : copies)
        if (!std::isnan(c)) sum += c;
    const double m = static_cast<double>(s.counted);
    s.mean = sum / m;
    double squares = 0;
    for (const double c : copies)
        if (!std::isnan(c)) squares += (c - s.mean) * (c - s.mean);
    s.sd = s.counted > 1 ? std::sqrt(squares / (m - 1)) : nan;
    s.low = quantile(sorted, 0.025);
    s.high = quantile(sorted, 0.975);
    if (std::isnan(h)) {
        s.reach = 0;
        s.p = nan;
        return s;
    }
    const double tie = tolerance(h);
    const auto from = std::lower_bound(sorted.begin(), sorted.end(), h - tie);
    const auto past = std::upper_bound(sorted.begin(), sorted.end(), h + tie);
    s.reach = static_cast<std::int64_t>(sorted.end() - from);
    s.ties = static_cast<std::int64_t>(past - from);
    s.p = (1.0 + static_cast<double>(s.reach)) / (m + 1.0);
    s.below = h < s.low - tie;
    return s;
}

std::vector<Band> band(std::span<const double> curves, int count)
{
    const auto k = static_cast<std::size_t>(count);
    const std::size_t points = k == 0 ? 0 : curves.size() / k;
    std::vector<Band> out(points);
    std::vector<double> column(k);
    for (std::size_t i = 0; i < points; ++i) {
        for (std::size_t c = 0; c < k; ++c) column[c] = curves[c * points + i];
        const Standing s = standing(std::numeric_limits<double>::quiet_NaN(), column);
        out[i] = {s.mean, s.low, s.high};
    }
    return out;
}

}  // namespace rsexp
