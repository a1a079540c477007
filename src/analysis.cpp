#include "analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "sweep.h"

namespace rsexp {

std::vector<Plot> graph;

std::uint64_t window_count(std::int64_t n)
{
    if (n < 3) return 0;
    const auto u = static_cast<std::uint64_t>(n);
    return (u - 1) * (u - 2) / 2;
}

namespace {

// Window starts are handed out in blocks, one group of the sweep each. The
// per-length sums of a block are added to the totals in block order, whichever
// thread did the block, so the result is the same for every thread count.
constexpr int block_starts = Sweep::group;

// Brings the largest magnitude to about 2^400 by an exact power-of-two scale.
// R/S does not change, and sums of squares of the shifted values can then
// neither overflow nor, for any spread that matters, underflow.
std::vector<double> scaled(const std::vector<double>& series)
{
    double big = 0.0;
    for (const double v : series) big = std::max(big, std::fabs(v));
    std::vector<double> x(series);
    if (big > 0.0 && std::isfinite(big)) {
        const int shift = 400 - std::ilogb(big);
        for (double& v : x) v = std::ldexp(v, shift);
    }
    return x;
}

struct Partial {
    std::vector<double> r, s;
    int first = 0;  // first start of the block
    explicit Partial(std::size_t n) : r(n + 1), s(n + 1) {}
};

class Run {
public:
    Run(const std::vector<double>& series, Kernel kernel)
        : x_(scaled(series)),
          n_(static_cast<int>(series.size())),
          inv_(static_cast<std::size_t>(n_) + 1),
          sum_r_(static_cast<std::size_t>(n_) + 1),
          sum_s_(static_cast<std::size_t>(n_) + 1),
          blocks_((n_ - 2 + block_starts - 1) / block_starts),
          kernel_(kernel)
    {
        for (int len = 1; len <= n_; ++len) inv_[static_cast<std::size_t>(len)] = 1.0 / len;
    }

    // Works through blocks until none is left. With `tick`, reports progress
    // after every block (used when no worker thread could be started).
    void work(const Tick* tick)
    {
        try {
            Sweep sweep(static_cast<std::size_t>(n_), kernel_);
            auto part = take_spare();
            for (;;) {
                if (failed_.load()) return;
                const int b = next_.fetch_add(1);
                if (b >= blocks_) return;
                const int first = b * block_starts;
                const int end = std::min(first + block_starts, n_ - 2);
                const auto top = static_cast<std::size_t>(n_ - first) + 1;
                std::fill(part->r.begin(), part->r.begin() + static_cast<std::ptrdiff_t>(top), 0.0);
                std::fill(part->s.begin(), part->s.begin() + static_cast<std::ptrdiff_t>(top), 0.0);
                part->first = first;
                std::uint64_t windows = 0;
                sweep.run(x_.data(), n_, first, end - first, inv_.data(), part->r.data(),
                          part->s.data());
                for (int j = first; j < end; ++j) windows += static_cast<std::uint64_t>(n_ - j - 2);
                done_.fetch_add(windows);
                part = commit(b, std::move(part));
                if (tick) (*tick)(done_.load());
            }
        } catch (const std::bad_alloc&) {
            failed_.store(true);
        }
    }

    bool failed() const { return failed_.load(); }
    std::uint64_t done() const { return done_.load(); }

    void finish(std::vector<Plot>& out) const
    {
        out.assign(static_cast<std::size_t>(n_ - 2), Plot{0.0, 0.0});
        for (int len = 3; len <= n_; ++len) {
            const double w = n_ - len + 1;
            const double ratio = (sum_r_[static_cast<std::size_t>(len)] / w) /
                                 (sum_s_[static_cast<std::size_t>(len)] / w);
            out[static_cast<std::size_t>(len - 3)] = {std::log10(static_cast<double>(len)),
                                                      std::log10(ratio)};
        }
    }

private:
    std::unique_ptr<Partial> take_spare()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                auto p = std::move(spare_.back());
                spare_.pop_back();
                return p;
            }
        }
        return std::make_unique<Partial>(static_cast<std::size_t>(n_));
    }

    // Files block b and adds every block that is now next in order to the
    // totals. Returns an empty buffer for the caller's next block.
    std::unique_ptr<Partial> commit(int b, std::unique_ptr<Partial> part)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.emplace(b, std::move(part));
            for (auto it = pending_.find(committed_); it != pending_.end();
                 it = pending_.find(committed_)) {
                Partial& p = *it->second;
                for (int len = 3; len <= n_ - p.first; ++len) {
                    const auto i = static_cast<std::size_t>(len);
                    sum_r_[i] += p.r[i];
                    sum_s_[i] += p.s[i];
                }
                spare_.push_back(std::move(it->second));
                pending_.erase(it);
                ++committed_;
            }
        }
        return take_spare();
    }

    const std::vector<double> x_;
    const int n_;
    std::vector<double> inv_;
    std::vector<double> sum_r_, sum_s_;
    const int blocks_;
    const Kernel kernel_;

    std::atomic<int> next_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> failed_{false};

    std::mutex mutex_;
    int committed_ = 0;
    std::map<int, std::unique_ptr<Partial>> pending_;
    std::vector<std::unique_ptr<Partial>> spare_;
};

}  // namespace

bool curve(const std::vector<double>& series, std::vector<Plot>& out, unsigned threads,
           const Tick& tick, Kernel kernel)
{
    try {
        Run run(series, kernel);
        std::vector<std::thread> workers;
        std::atomic<unsigned> running{0};
        std::mutex mutex;
        std::condition_variable finished;
        for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
            try {
                workers.emplace_back([&] {
                    run.work(nullptr);
                    std::lock_guard<std::mutex> lock(mutex);
                    running.fetch_sub(1);
                    finished.notify_all();
                });
                running.fetch_add(1);
            } catch (const std::system_error&) {
                break;  // carry on with the threads we have
            }
        }
        if (workers.empty()) {
            run.work(tick ? &tick : nullptr);
        } else {
            // Every worker lowers `running` once when it is done; creation has
            // finished here, so zero means all work is over.
            std::unique_lock<std::mutex> lock(mutex);
            while (!finished.wait_for(lock, std::chrono::milliseconds(50),
                                      [&] { return running.load() == 0; })) {
                lock.unlock();
                if (tick) tick(run.done());
                lock.lock();
            }
        }
        for (auto& w : workers) w.join();
        if (run.failed()) return false;
        run.finish(out);
        if (tick) tick(run.done());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

double slope(const std::vector<Plot>& table)
{
    // Two passes: centring first keeps the fit exact to the last digit even
    // where the sums of squares of x are large against their spread.
    const double c = static_cast<double>(table.size());
    double sx = 0.0, sy = 0.0;
    for (const Plot& p : table) {
        sx += p.x;
        sy += p.y;
    }
    const double mx = sx / c, my = sy / c;
    double sxy = 0.0, sxx = 0.0;
    for (const Plot& p : table) {
        const double dx = p.x - mx;
        sxy += dx * (p.y - my);
        sxx += dx * dx;
    }
    return sxy / sxx;
}

}  // namespace rsexp
