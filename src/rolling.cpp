#include "fp_contract.h"

#include "rolling.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "exact.h"
#include "log10.h"
#include "scale.h"
#include "sweep.h"

namespace rsexp {

std::int64_t rolling_count(std::int64_t n, std::int64_t window, std::int64_t step)
{
    if (window < 4 || step < 1 || n < window) return 0;
    return (n - window) / step + 1;
}

bool rolling_slides(std::int64_t window, std::int64_t step) { return 4 * step < window; }

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The upper convex hull of points (k, p) added left to right, and its
// extreme in the direction of a slope m: the vertex with the largest
// p - k m. Each vertex keeps the slopes of its edges in and out, so it is
// the extreme exactly for out <= m <= in; from the last extreme, whose m has
// moved little, the walk to the new one is mostly no step at all.
class Hull {
public:
    void reset(double k, double p)
    {
        v_.clear();
        v_.push_back({k, p, inf, -inf});
        e_ = 0;
    }

    void push(double k, double p)
    {
        // A vertex not above the line from the one before it to the new
        // point is no longer on the hull. The first one, with a vertical
        // edge in, always stays.
        while (v_.back().in * (k - v_.back().k) <= p - v_.back().p) v_.pop_back();
        Vertex& last = v_.back();
        const double edge = (p - last.p) / (k - last.k);
        last.out = edge;
        v_.push_back({k, p, edge, -inf});
    }

    double extreme(double m)
    {
        const auto top = v_.size() - 1;
        if (e_ > top) e_ = top;
        if (v_[e_].out > m) {
            do ++e_;
            while (v_[e_].out > m);
        } else if (v_[e_].in < m) {
            do --e_;
            while (v_[e_].in < m);
        }
        return v_[e_].p - v_[e_].k * m;
    }

private:
    std::vector<Vertex> v_;
    std::size_t e_ = 0;
};

// The windows that begin at one start, grown one value at a time: R and S of
// each length in turn. Sums are measured from the start's own value, so
// rounding follows the window's spread, not the size of the values. The
// same values in the same order give the same bits, which is what lets a
// window's R and S be taken out of a sum exactly as they went in.
class Forward {
public:
    void start(double first, const double* inv)
    {
        inv_ = inv;
        c_ = first;
        len_ = 0;
        sum_ = mean_ = squares_ = 0.0;
        up_.reset(0.0, 0.0);
        down_.reset(0.0, 0.0);
        extend(first);
    }

    void extend(double value)
    {
        ++len_;
        const double d = value - c_;
        const double before = mean_;
        sum_ += d;
        mean_ = sum_ * inv_[len_];
        squares_ += (d - before) * (d - mean_);
        up_.push(len_, sum_);
        down_.push(len_, -sum_);
    }

    // The running sums of deviations from the mean are p_k - k m over the
    // points (k, p_k), k = 0 .. len: their range is the distance between
    // the hulls' extremes in the direction of m. A window of equal values
    // has R = 0 exactly, though its sums may carry rounding.
    double r()
    {
        const double hi = up_.extreme(mean_);
        const double lo = -down_.extreme(-mean_);
        return squares_ > 0.0 ? hi - lo : 0.0;
    }
    double s() const { return std::sqrt(squares_ * inv_[len_]); }

private:
    const double* inv_ = nullptr;
    double c_ = 0.0;
    int len_ = 0;
    double sum_ = 0.0, mean_ = 0.0, squares_ = 0.0;
    Hull up_, down_;
};

// What a thread needs for its stretch of windows: the forward sweeps of the
// starts in the current window, one to sweep a leaving start again, and the
// exact sums.
class Stretch {
public:
    Stretch(const std::vector<double>& x, std::int64_t window, std::int64_t step,
            const std::vector<double>& inv, const std::vector<double>& log_len)
        : x_(x),
          w_(window),
          step_(step),
          inv_(inv),
          log_len_(log_len),
          starts_(static_cast<std::size_t>(window)),
          r_(static_cast<std::size_t>(window) + 1),
          s_(static_cast<std::size_t>(window) + 1),
          table_(static_cast<std::size_t>(window) - 2)
    {
    }

    // Windows [from, to), each H into h and, with curves, its curve.
    // Returns false when `halted` turned true.
    bool run(std::int64_t from, std::int64_t to, double* h, Plot* curves,
             const std::atomic<bool>& halted, std::atomic<std::uint64_t>& done,
             const std::function<bool()>& between)
    {
        std::int64_t end = -1;  // the last value taken in
        for (std::int64_t k = from; k < to; ++k) {
            if (halted.load(std::memory_order_relaxed)) return false;
            const std::int64_t first = k * step_;
            if (k == from || !rolling_slides(w_, step_)) {
                afresh(first);
            } else {
                for (std::int64_t t = end + 1; t < first + w_; ++t) {
                    leave(t - w_);
                    arrive(t, t - w_ + 1);
                }
            }
            end = first + w_ - 1;
            h[k] = hurst(curves ? curves + k * (w_ - 2) : nullptr);
            done.fetch_add(1, std::memory_order_relaxed);
            if (between && between()) return false;
        }
        return true;
    }

private:
    void afresh(std::int64_t first)
    {
        for (std::size_t len = 3; len < r_.size(); ++len) {
            r_[len].clear();
            s_[len].clear();
        }
        for (std::int64_t t = first; t < first + w_; ++t) arrive(t, first);
    }

    // Value t arrives: every start from `base` on gains the window that ends
    // at t, and t begins a start of its own.
    void arrive(std::int64_t t, std::int64_t base)
    {
        const double value = x_[static_cast<std::size_t>(t)];
        auto slot = static_cast<std::size_t>(base % w_);  // start s is at s % w
        for (std::int64_t start = base; start < t; ++start, ++slot) {
            if (slot == starts_.size()) slot = 0;
            Forward& f = starts_[slot];
            f.extend(value);
            const auto len = static_cast<std::size_t>(t - start + 1);
            if (len >= 3) {
                r_[len].add(f.r());
                s_[len].add(f.s());
            }
        }
        starts_[static_cast<std::size_t>(t % w_)].start(value, inv_.data());
    }

    // Start d leaves: its windows, swept again exactly as they were when
    // they arrived, come out of the sums.
    void leave(std::int64_t d)
    {
        const double* v = x_.data() + d;
        again_.start(v[0], inv_.data());
        for (std::int64_t len = 2; len <= w_; ++len) {
            again_.extend(v[len - 1]);
            if (len >= 3) {
                r_[static_cast<std::size_t>(len)].subtract(again_.r());
                s_[static_cast<std::size_t>(len)].subtract(again_.s());
            }
        }
    }

    // The window's curve and H, formed as rsexp forms them from its sums.
    double hurst(Plot* curve)
    {
        for (std::int64_t len = 3; len <= w_; ++len) {
            const auto i = static_cast<std::size_t>(len);
            const double count = static_cast<double>(w_ - len + 1);
            const double ratio = (r_[i].value() / count) / (s_[i].value() / count);
            table_[i - 3] = {log_len_[i], log10cr(ratio)};
        }
        if (curve) std::copy(table_.begin(), table_.end(), curve);
        return slope(table_);
    }

    const std::vector<double>& x_;
    const std::int64_t w_, step_;
    const std::vector<double>& inv_;
    const std::vector<double>& log_len_;
    std::vector<Forward> starts_;  // start s at s % w
    Forward again_;
    std::vector<Exact> r_, s_;
    std::vector<Plot> table_;
};

}  // namespace

Ending rolling(std::span<const double> series, std::int64_t window, std::int64_t step,
               unsigned threads, std::vector<double>& h, const Stop& stop, const Tick& tick,
               std::vector<Plot>* curves)
{
    try {
        if (series.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return Ending::no_memory;
        const auto n = static_cast<std::int64_t>(series.size());
        const std::int64_t count = rolling_count(n, window, step);
        std::vector<double> x;
        if (!scaled(series, x)) return Ending::not_finite;
        h.assign(static_cast<std::size_t>(count), 0.0);
        if (curves) curves->assign(static_cast<std::size_t>(count * std::max<std::int64_t>(window - 2, 0)), {});
        if (count == 0) return Ending::done;

        std::vector<double> inv(static_cast<std::size_t>(window) + 1), log_len(inv.size());
        for (std::size_t len = 1; len < inv.size(); ++len) {
            inv[len] = 1.0 / static_cast<double>(len);
            log_len[len] = log10cr(static_cast<double>(len));
        }
        // Every thread's memory before any starts; a thread without it is
        // one that does not start.
        const auto wanted = static_cast<std::int64_t>(std::max(threads, 1u));
        const std::int64_t parts = std::min(wanted, count);
        std::vector<std::unique_ptr<Stretch>> stretches;
        for (std::int64_t p = 0; p < parts; ++p) {
            try {
                stretches.push_back(std::make_unique<Stretch>(x, window, step, inv, log_len));
            } catch (const std::bad_alloc&) {
                if (stretches.empty()) return Ending::no_memory;
                break;
            }
        }
        const auto used = static_cast<std::int64_t>(stretches.size());
        const auto bound = [&](std::int64_t p) { return count * p / used; };
        double* const out = h.data();
        Plot* const drawn = curves ? curves->data() : nullptr;
        std::atomic<bool> halted{false};
        std::atomic<std::uint64_t> done{0};
        std::atomic<bool> failed{false};

        if (used == 1) {
            // In the calling thread, which asks and reports between windows.
            std::int64_t last = 0;
            const auto between = [&] {
                const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count();
                if (now - last < 50) return false;
                last = now;
                if (tick) tick(done.load());
                return stop && stop();
            };
            const bool whole = stretches[0]->run(0, count, out, drawn, halted, done, between);
            if (tick) tick(done.load());
            return whole ? Ending::done : Ending::stopped;
        }

        std::mutex mutex;
        std::condition_variable finished;
        std::int64_t running = used;
        std::vector<std::thread> workers;
        struct Joiner {
            std::atomic<bool>& halted;
            std::vector<std::thread>& workers;
            ~Joiner()
            {
                halted.store(true);
                for (auto& w : workers)
                    if (w.joinable()) w.join();
            }
        } joiner{halted, workers};
        const auto part = [&](std::int64_t p) {
            try {
                stretches[static_cast<std::size_t>(p)]->run(bound(p), bound(p + 1), out, drawn,
                                                            halted, done, {});
            } catch (const std::bad_alloc&) {
                failed.store(true);
                halted.store(true);
            }
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            finished.notify_all();
        };
        workers.reserve(static_cast<std::size_t>(used));
        std::int64_t started = 0;
        for (; started < used; ++started) {
            try {
                workers.emplace_back(part, started);
            } catch (const std::exception&) {
                break;  // no thread or no memory for one: this thread does the rest
            }
        }
        for (std::int64_t p = started; p < used; ++p) part(p);
        bool stopped = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; })) {
                lock.unlock();
                if (tick) tick(done.load());
                if (!stopped && stop && stop()) {
                    stopped = true;
                    halted.store(true);
                }
                lock.lock();
            }
        }
        for (auto& w : workers) w.join();
        if (failed.load()) return Ending::no_memory;
        if (tick) tick(done.load());
        return stopped ? Ending::stopped : Ending::done;
    } catch (const std::bad_alloc&) {
        return Ending::no_memory;
    }
}

}  // namespace rsexp
