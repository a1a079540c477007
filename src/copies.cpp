#include "fp_contract.h"

#include "copies.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <thread>

namespace rsexp {

namespace {

// Copy k, checked for the length every place in `curves` was sized for.
void make_copy(const Maker& make, int k, std::size_t n, std::vector<double>& out)
{
    make(static_cast<std::uint64_t>(k), out);
    if (out.size() != n) throw std::length_error("a copy maker gave a copy of the wrong length");
}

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
Ending one_by_one(std::size_t n, int count, const Maker& make, unsigned threads,
                  std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
                  const Tally& tick)
{
    const auto windows = static_cast<double>(window_count(static_cast<std::int64_t>(n)));
    std::vector<double> copy;
    copy.reserve(n);
    std::vector<Plot> points;
    points.reserve(n - 2);
    for (int k = 0; k < count; ++k) {
        // A copy can take less time than curve() waits before it asks.
        if (stop && stop()) return Ending::stopped;
        make_copy(make, k, n, copy);
        const double before = windows * static_cast<double>(k);
        Tick each;
        if (tick) each = [&](std::uint64_t done) { tick(before + static_cast<double>(done)); };
        const Ending ending = curve(std::span<const double>(copy), points, threads, stop, each);
        if (ending != Ending::done) return ending;
        keep(points, k, h, curves);
    }
    return Ending::done;
}

// The first copy, in copy order, that did not end well, and how: an ending
// other than Ending::done, or an exception. Copies after it are not started
// and those on hand are stopped; copies before it carry on, so that the
// ending is the one copies one by one would give, whatever the threads.
class Failure {
public:
    explicit Failure(int count) : first_(count) {}
    void note(int k, Ending ending, std::exception_ptr error = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_ && k >= first_.load()) return;
        failed_ = true;
        ending_ = ending;
        error_ = std::move(error);
        first_.store(std::min(k, first_.load()));
    }
    // Copies from here on are not needed.
    int first() const { return first_.load(); }
    bool failed()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }
    // Rethrows the exception, if it was one.
    Ending ending()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        return ending_;
    }

private:
    std::mutex mutex_;
    std::atomic<int> first_;
    bool failed_ = false;
    Ending ending_ = Ending::done;
    std::exception_ptr error_;
};

// Several copies at a time, each on a thread of its own.
Ending side_by_side(std::size_t n, int count, const Maker& make, unsigned threads,
                    std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
                    const Tally& tick)
{
    const auto windows = static_cast<double>(window_count(static_cast<std::int64_t>(n)));
    std::atomic<int> next{0};
    std::atomic<bool> halt{false};
    Failure failure(count);
    std::atomic<int> done{0};  // copies finished
    std::atomic<unsigned> running{0};
    std::mutex mutex;
    std::condition_variable finished;

    const unsigned wanted = std::min(std::max(threads, 1u), static_cast<unsigned>(count));
    // The windows done so far of the copy each worker is on, for the ticks.
    std::vector<std::atomic<std::uint64_t>> current(wanted);

    auto work = [&](unsigned t) {
        int k = -1;
        try {
            std::vector<double> copy;
            std::vector<Plot> points;
            const Tick mine = [&current, t](std::uint64_t windows_done) {
                current[t].store(windows_done);
            };
            const Stop halted = [&halt, &failure, &k] {
                return halt.load() || k > failure.first();
            };
            for (;;) {
                k = next.fetch_add(1);
                if (k >= failure.first() || halt.load()) break;
                make_copy(make, k, n, copy);
                const Ending ending =
                    curve(std::span<const double>(copy), points, 1, halted, tick ? mine : Tick{});
                current[t].store(0);
                if (ending == Ending::stopped) break;
                if (ending != Ending::done) {
                    failure.note(k, ending);
                    break;
                }
                keep(points, k, h, curves);
                done.fetch_add(1);
            }
        } catch (const std::bad_alloc&) {
            // Memory that ran out before any copy was taken leaves the copies
            // to the other workers, but is told if they all end well.
            failure.note(k < 0 ? count : k, Ending::no_memory);
        } catch (...) {
            failure.note(k < 0 ? count : k, Ending::done, std::current_exception());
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
    if (workers.empty()) return one_by_one(n, count, make, 1, h, curves, stop, tick);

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
    if (failure.failed()) return failure.ending();
    if (tick) tick(static_cast<double>(done.load()) * windows);
    if (stopped || (stop && stop())) return Ending::stopped;
    return Ending::done;
}

}  // namespace

Ending copies(std::int64_t n, int count, const Maker& make, unsigned threads,
              std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
              const Tally& tick)
{
    if (n < 4 || count < 1) {
        h.clear();
        if (curves != nullptr) curves->clear();
        return Ending::done;
    }
    if (n > std::numeric_limits<std::int32_t>::max()) return Ending::no_memory;
    try {
        const auto size = static_cast<std::size_t>(n);
        const auto many = static_cast<std::size_t>(count);
        h.assign(many, 0.0);
        if (curves != nullptr) curves->assign(many * (size - 2), 0.0);
        // A copy on each thread measured a quarter faster than each copy on
        // all threads at N = 1,000 (no start and end of threads per copy),
        // and as fast at N = 20,000; with fewer copies than threads, only
        // spreading each copy keeps every thread busy.
        if (static_cast<unsigned>(count) >= threads)
            return side_by_side(size, count, make, threads, h, curves, stop, tick);
        return one_by_one(size, count, make, threads, h, curves, stop, tick);
    } catch (const std::bad_alloc&) {
        return Ending::no_memory;
    }
}

}  // namespace rsexp
