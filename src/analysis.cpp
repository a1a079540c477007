#include "analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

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

// Window starts are handed out in blocks, one group of the sweep each.
constexpr int block_starts = Sweep::group;

int block_count(int n) { return (n - 2 + block_starts - 1) / block_starts; }

// Blocks a chunk: at least 4, and at most 4096 chunks in all, so the work
// can be dealt out finely while the tree over chunks stays shallow and cheap.
int chunk_blocks(int n) { return std::max(4, (block_count(n) + 4095) / 4096); }

int chunk_first_block(int n, int chunk) { return std::min(chunk * chunk_blocks(n), block_count(n)); }

// Brings the largest magnitude to about 2^400 by an exact power-of-two scale.
// R/S does not change, and sums of squares of the shifted values can then
// neither overflow nor, for any spread that matters, underflow.
std::vector<double> scaled(std::span<const double> series)
{
    double big = 0.0;
    for (const double v : series) big = std::max(big, std::fabs(v));
    std::vector<double> x(series.begin(), series.end());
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

// The windows of the chunks [from, to). Each block's per-length sums are
// added to its chunk's sums in block order, whichever thread did the block,
// and each finished chunk goes to the tree, so the result is the same for
// every thread count.
class Run {
public:
    Run(std::span<const double> series, Share& share, Kernel kernel)
        : x_(scaled(series)),
          n_(static_cast<int>(series.size())),
          inv_(static_cast<std::size_t>(n_) + 1),
          tree_(n_),
          kernel_(kernel),
          share_(share),
          committed_(chunk_first_block(n_, share.next()))
    {
        for (int len = 1; len <= n_; ++len) inv_[static_cast<std::size_t>(len)] = 1.0 / len;
    }

    // Works through blocks until none is left or a stop is asked. With `tick`
    // and `stop`, reports progress and asks whether to stop after every block
    // (used when no worker thread could be started).
    void work(const Tick* tick, const Stop* stop)
    {
        try {
            Sweep sweep(static_cast<std::size_t>(n_), kernel_);
            auto partial = take_spare();
            for (;;) {
                if (failed_.load() || stopped_.load()) return;
                const int b = share_.claim();
                if (b < 0) return;
                const int first = b * block_starts;
                const int end = std::min(first + block_starts, n_ - 2);
                const auto top = static_cast<std::size_t>(n_ - first) + 1;
                std::fill(partial->r.begin(), partial->r.begin() + static_cast<std::ptrdiff_t>(top), 0.0);
                std::fill(partial->s.begin(), partial->s.begin() + static_cast<std::ptrdiff_t>(top), 0.0);
                partial->first = first;
                std::uint64_t windows = 0;
                sweep.run(x_.data(), n_, first, end - first, inv_.data(), partial->r.data(),
                          partial->s.data());
                for (int j = first; j < end; ++j) windows += static_cast<std::uint64_t>(n_ - j - 2);
                done_.fetch_add(windows);
                partial = commit(b, std::move(partial));
                if (tick) (*tick)(done_.load());
                if (stop) ask(*stop);
            }
        } catch (const std::bad_alloc&) {
            failed_.store(true);
        }
    }

    bool failed() const { return failed_.load(); }
    bool stopped() const { return stopped_.load(); }
    // Asks `stop` whether to stop, unless that is settled already.
    void ask(const Stop& stop)
    {
        if (stop && !stopped_.load() && stop()) stopped_.store(true);
    }
    std::uint64_t done() const { return done_.load(); }

    // The tree's nodes over the chunks done, left to right.
    std::vector<Sums> nodes() { return tree_.take(); }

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

    // Files block b and adds every block that is now next in order to its
    // chunk's sums. Returns an empty buffer for the caller's next block.
    std::unique_ptr<Partial> commit(int b, std::unique_ptr<Partial> part)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.emplace(b, std::move(part));
            for (auto it = pending_.find(committed_); it != pending_.end();
                 it = pending_.find(committed_)) {
                const int per = chunk_blocks(n_);
                if (committed_ % per == 0 || chunk_.r.empty()) {
                    chunk_.chunk = committed_ / per;
                    chunk_.chunks = 1;
                    const auto top = static_cast<std::size_t>(n_ - committed_ * block_starts) + 1;
                    chunk_.r.assign(top, 0.0);
                    chunk_.s.assign(top, 0.0);
                }
                const Partial& p = *it->second;
                for (int len = 3; len <= n_ - p.first; ++len) {
                    const auto i = static_cast<std::size_t>(len);
                    chunk_.r[i] += p.r[i];
                    chunk_.s[i] += p.s[i];
                }
                spare_.push_back(std::move(it->second));
                pending_.erase(it);
                ++committed_;
                if (committed_ % per == 0 || committed_ == block_count(n_)) {
                    tree_.add(std::move(chunk_));
                    chunk_ = Sums{};
                }
            }
        }
        return take_spare();
    }

    const std::vector<double> x_;
    const int n_;
    std::vector<double> inv_;
    Tree tree_;
    const Kernel kernel_;

    Share& share_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopped_{false};

    std::mutex mutex_;
    int committed_;
    Sums chunk_;  // the sums of the chunk being added up
    std::map<int, std::unique_ptr<Partial>> pending_;
    std::vector<std::unique_ptr<Partial>> spare_;
};

}  // namespace

int chunk_count(std::int64_t n)
{
    const int m = static_cast<int>(n);
    return n < 4 ? 0 : (block_count(m) + chunk_blocks(m) - 1) / chunk_blocks(m);
}

std::uint64_t chunk_windows(std::int64_t n, int from, int to)
{
    const int m = static_cast<int>(n);
    const std::int64_t a = std::int64_t{chunk_first_block(m, from)} * block_starts;
    const std::int64_t b = std::min<std::int64_t>(std::int64_t{chunk_first_block(m, to)} * block_starts, n - 2);
    // Starts a .. b - 1 begin n - start - 2 windows each.
    if (b <= a) return 0;
    return window_count(n - a) - window_count(n - b);
}

Share::Share(std::int64_t n, int from, int to)
    : per_(chunk_blocks(static_cast<int>(n))),
      blocks_(block_count(static_cast<int>(n))),
      next_(chunk_first_block(static_cast<int>(n), from)),
      end_(chunk_first_block(static_cast<int>(n), to))
{
}

int Share::claim()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_ < end_ ? next_++ : -1;
}

int Share::chunk_from(int block) const { return (block + per_ - 1) / per_; }

int Share::next() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunk_from(next_);
}

int Share::end() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunk_from(end_);
}

int Share::cut(int at)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A chunk is never split: its blocks are added up in one place.
    const int chunk = std::max(at, chunk_from(next_));
    end_ = std::min(end_, std::min(chunk * per_, blocks_));
    return chunk_from(end_);
}

Tree::Tree(std::int64_t n) : n_(n) {}

void Tree::add(Sums&& node)
{
    // The node on top is the left sibling when both cover as many chunks and
    // together they make the aligned run above them.
    while (!nodes_.empty()) {
        Sums& left = nodes_.back();
        if (left.chunks != node.chunks || left.chunk + left.chunks != node.chunk ||
            left.chunk % (2 * node.chunks) != 0)
            break;
        for (std::size_t i = 3; i < node.r.size(); ++i) {
            left.r[i] += node.r[i];
            left.s[i] += node.s[i];
        }
        left.chunks *= 2;
        node = std::move(left);
        nodes_.pop_back();
    }
    nodes_.push_back(std::move(node));
}

std::vector<Sums> Tree::take() { return std::exchange(nodes_, {}); }

void Tree::finish(std::vector<Plot>& out)
{
    // The roots left, added from left to right into the first, which covers
    // every length.
    Sums& total = nodes_.front();
    for (std::size_t k = 1; k < nodes_.size(); ++k) {
        const Sums& node = nodes_[k];
        for (std::size_t i = 3; i < node.r.size(); ++i) {
            total.r[i] += node.r[i];
            total.s[i] += node.s[i];
        }
    }
    const int n = static_cast<int>(n_);
    out.assign(static_cast<std::size_t>(n - 2), Plot{0.0, 0.0});
    for (int len = 3; len <= n; ++len) {
        const double w = n - len + 1;
        const auto i = static_cast<std::size_t>(len);
        const double ratio = (total.r[i] / w) / (total.s[i] / w);
        out[i - 3] = {std::log10(static_cast<double>(len)), std::log10(ratio)};
    }
}

Ending part(std::span<const double> series, int from, int to, unsigned threads,
            std::vector<Sums>& nodes, const Stop& stop, const Tick& tick, Kernel kernel)
{
    if (series.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return Ending::no_memory;  // the program's N is 32-bit
    Share share(static_cast<std::int64_t>(series.size()), from, to);
    return part(series, share, threads, nodes, stop, tick, std::chrono::milliseconds(50), kernel);
}

Ending part(std::span<const double> series, Share& share, unsigned threads,
            std::vector<Sums>& nodes, const Stop& stop, const Tick& tick,
            std::chrono::milliseconds every, Kernel kernel)
{
    if (series.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return Ending::no_memory;  // the program's N is 32-bit
    try {
        Run run(series, share, kernel);
        std::vector<std::thread> workers;
        std::atomic<unsigned> running{0};
        std::mutex mutex;
        std::condition_variable finished;
        for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
            try {
                workers.emplace_back([&] {
                    run.work(nullptr, nullptr);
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
            run.work(tick ? &tick : nullptr, stop ? &stop : nullptr);
        } else {
            // Every worker lowers `running` once when it is done; creation has
            // finished here, so zero means all work is over.
            std::unique_lock<std::mutex> lock(mutex);
            while (!finished.wait_for(lock, every,
                                      [&] { return running.load() == 0; })) {
                lock.unlock();
                if (tick) tick(run.done());
                run.ask(stop);
                lock.lock();
            }
        }
        for (auto& w : workers) w.join();
        if (run.failed()) return Ending::no_memory;
        if (tick) tick(run.done());
        if (run.stopped()) return Ending::stopped;
        for (Sums& node : run.nodes()) nodes.push_back(std::move(node));
        return Ending::done;
    } catch (const std::bad_alloc&) {
        return Ending::no_memory;
    }
}

Ending curve(std::span<const double> series, std::vector<Plot>& out, unsigned threads,
             const Stop& stop, const Tick& tick, Kernel kernel)
{
    try {
        std::vector<Sums> nodes;
        const Ending ending =
            part(series, 0, chunk_count(static_cast<std::int64_t>(series.size())), threads, nodes,
                 stop, tick, kernel);
        if (ending != Ending::done) return ending;
        Tree tree(static_cast<std::int64_t>(series.size()));
        for (Sums& node : nodes) tree.add(std::move(node));
        tree.finish(out);
        return Ending::done;
    } catch (const std::bad_alloc&) {
        return Ending::no_memory;
    }
}

bool curve(const std::vector<double>& series, std::vector<Plot>& out, unsigned threads,
           const Tick& tick, Kernel kernel)
{
    return curve(std::span<const double>(series), out, threads, Stop{}, tick, kernel) ==
           Ending::done;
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
