#include "fp_contract.h"

#include "analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "log10.h"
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

// The series scaled so that its largest magnitude is about 2^400, by an exact
// power of two: R/S does not change, and sums of squares of the shifted values
// can then neither overflow nor, for any spread that matters, underflow. The
// values are checked on this copy, the one the sweep reads, not on the
// caller's buffer, which may change meanwhile: an infinity or a NaN would
// send the hull walks out of their arrays. False when a value is not finite.
bool scaled(std::span<const double> series, std::vector<double>& x)
{
    x.assign(series.begin(), series.end());
    double big = 0.0;
    for (const double v : x) {
        if (!std::isfinite(v)) return false;
        big = std::max(big, std::fabs(v));
    }
    if (big > 0.0) {
        const int shift = 400 - std::ilogb(big);
        for (double& v : x) v = std::ldexp(v, shift);
    }
    return true;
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
//
// All the memory of the run is taken before any thread starts: the shared
// part by the constructor, and each thread's by equip(). A thread that runs
// never asks for any, so running out of memory cannot strike halfway, and a
// run that fits under a memory limit fits under any larger one (a larger
// limit can only give it more threads).
class Run {
public:
    Run(std::vector<double>&& x, Share& share, Kernel kernel, unsigned threads)
        : x_(std::move(x)),
          n_(static_cast<int>(x_.size())),
          inv_(static_cast<std::size_t>(n_) + 1),
          tree_(n_),
          kernel_(kernel),
          share_(share),
          committed_(chunk_first_block(n_, share.next()))
    {
        for (int len = 1; len <= n_; ++len) inv_[static_cast<std::size_t>(len)] = 1.0 / len;
        tree_.reserve(share.next(), share.end());
        sweeps_.reserve(threads);
        spare_.reserve(2 * std::size_t{threads});
        pending_.resize(2 * std::size_t{threads});
    }

    // Allocates what one more thread needs, up to the thread count given:
    // a sweep, and two blocks' sums (one to fill while the other waits for
    // an earlier block). False when that memory is not there.
    bool equip()
    {
        if (sweeps_.size() == sweeps_.capacity()) return false;
        try {
            auto sweep = std::make_unique<Sweep>(static_cast<std::size_t>(n_), kernel_);
            auto a = std::make_unique<Partial>(static_cast<std::size_t>(n_));
            auto b = std::make_unique<Partial>(static_cast<std::size_t>(n_));
            sweeps_.push_back(std::move(sweep));
            spare_.push_back(std::move(a));
            spare_.push_back(std::move(b));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // Threads equipped so far.
    std::size_t equipped() const { return sweeps_.size(); }

    // Works through blocks with the sweep of thread `kit` until none is left,
    // a stop is asked or the run is halted. With `tick` and `stop`, reports
    // progress and asks whether to stop after every block (used when no
    // worker thread could be started).
    void work(std::size_t kit, const Tick* tick, const Stop* stop)
    {
        try {
            Sweep& sweep = *sweeps_[kit];
            for (;;) {
                std::unique_ptr<Partial> partial = take();
                if (!partial) return;
                const int b = share_.claim();
                if (b < 0) {
                    give(std::move(partial));
                    return;
                }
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
                commit(b, std::move(partial));
                if (tick) (*tick)(done_.load());
                if (stop) ask(*stop);
            }
        } catch (const std::bad_alloc&) {
            fail();
        }
    }

    bool failed() const { return failed_.load(); }
    bool stopped() const { return stopped_.load(); }
    // Asks `stop` whether to stop, unless that is settled already.
    void ask(const Stop& stop)
    {
        if (stop && !stopped_.load() && stop()) {
            stopped_.store(true);
            wake();
        }
    }
    // Memory ran out: every thread ends after its block.
    void fail()
    {
        failed_.store(true);
        wake();
    }
    // The caller is leaving: every thread ends after its block.
    void halt()
    {
        halted_.store(true);
        wake();
    }
    std::uint64_t done() const { return done_.load(); }

    // The tree's nodes over the chunks done, left to right.
    std::vector<Sums> nodes() { return tree_.take(); }

private:
    bool over() const { return failed_.load() || stopped_.load() || halted_.load(); }

    void wake()
    {
        // Under the lock, so that a thread about to wait in take() sees it.
        { std::lock_guard<std::mutex> lock(mutex_); }
        spare_ready_.notify_all();
    }

    // Buffers for a block, or none once the run is over. Waits while every
    // buffer holds a block: the earliest block not yet added is being
    // worked on, and adding it frees its buffer.
    std::unique_ptr<Partial> take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        spare_ready_.wait(lock, [&] { return !spare_.empty() || over(); });
        if (over()) return nullptr;
        auto p = std::move(spare_.back());
        spare_.pop_back();
        return p;
    }

    void give(std::unique_ptr<Partial> p)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(p));
        }
        spare_ready_.notify_one();
    }

    // Files block b and adds every block that is now next in order to its
    // chunk's sums. The blocks waiting all lie within as many blocks of the
    // next one as there are buffers, each holding one, so each has a slot.
    void commit(int b, std::unique_ptr<Partial> part)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto slots = pending_.size();
            pending_[static_cast<std::size_t>(b) % slots] = std::move(part);
            const int per = chunk_blocks(n_);
            for (auto* next = &pending_[static_cast<std::size_t>(committed_) % slots]; *next;
                 next = &pending_[static_cast<std::size_t>(committed_) % slots]) {
                if (committed_ % per == 0) chunk_ = tree_.fresh(committed_ / per);
                const Partial& p = **next;
                for (int len = 3; len <= n_ - p.first; ++len) {
                    const auto i = static_cast<std::size_t>(len);
                    chunk_.r[i] += p.r[i];
                    chunk_.s[i] += p.s[i];
                }
                spare_.push_back(std::move(*next));
                ++committed_;
                if (committed_ % per == 0 || committed_ == block_count(n_)) tree_.add(std::move(chunk_));
            }
        }
        spare_ready_.notify_all();
    }

    const std::vector<double> x_;
    const int n_;
    std::vector<double> inv_;
    Tree tree_;
    const Kernel kernel_;
    std::vector<std::unique_ptr<Sweep>> sweeps_;  // one a thread

    Share& share_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> halted_{false};

    std::mutex mutex_;
    std::condition_variable spare_ready_;
    int committed_;
    Sums chunk_;  // the sums of the chunk being added up
    // Blocks done ahead of the next one to add, by block number modulo the
    // number of buffers.
    std::vector<std::unique_ptr<Partial>> pending_;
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

Tree::Tree(std::int64_t n) : n_(n)
{
    // A node per bit of the chunks added so far: at most 13 for 4096 chunks.
    nodes_.reserve(32);
}

namespace {

// Two nodes are siblings when both cover as many chunks and together they
// make the aligned run above them.
bool siblings(int left_chunk, int left_chunks, int chunk, int chunks)
{
    return left_chunks == chunks && left_chunk + left_chunks == chunk &&
           left_chunk % (2 * chunks) == 0;
}

// The sums of a chunk reach the longest window that starts in it.
std::size_t node_size(int n, int chunk)
{
    return static_cast<std::size_t>(n - chunk_first_block(n, chunk) * block_starts) + 1;
}

}  // namespace

void Tree::reserve(int from, int to)
{
    // Adds the chunks in a dry run, counting the buffers that are free at
    // each step; a buffer is made where none is. Each chunk's nodes are no
    // longer than any earlier chunk's, so any free buffer fits.
    const int n = static_cast<int>(n_);
    std::vector<std::pair<int, int>> stack;  // chunk, chunks
    std::vector<std::size_t> sizes;
    std::size_t free = 0;
    for (int c = from; c < to; ++c) {
        for (int k = 0; k < 2; ++k) {
            if (free > 0) {
                --free;
            } else {
                sizes.push_back(node_size(n, c));
            }
        }
        std::pair<int, int> node{c, 1};
        while (!stack.empty() && siblings(stack.back().first, stack.back().second, node.first, node.second)) {
            node = {stack.back().first, 2 * node.second};
            stack.pop_back();
            free += 2;
        }
        stack.push_back(node);
    }
    spare_.reserve(spare_.size() + sizes.size());
    for (const std::size_t size : sizes) {
        std::vector<double> b;
        b.reserve(size);  // address space only, until a node fills it
        spare_.push_back(std::move(b));
    }
}

std::vector<double> Tree::buffer(std::size_t size)
{
    for (auto it = spare_.end(); it != spare_.begin();) {
        --it;
        if (it->capacity() >= size) {
            std::vector<double> b = std::move(*it);
            spare_.erase(it);
            b.assign(size, 0.0);
            return b;
        }
    }
    return std::vector<double>(size, 0.0);
}

Sums Tree::fresh(int chunk)
{
    const std::size_t size = node_size(static_cast<int>(n_), chunk);
    Sums node;
    node.chunk = chunk;
    node.chunks = 1;
    node.r = buffer(size);
    node.s = buffer(size);
    return node;
}

void Tree::add(Sums&& node)
{
    while (!nodes_.empty()) {
        Sums& left = nodes_.back();
        if (!siblings(left.chunk, left.chunks, node.chunk, node.chunks)) break;
        for (std::size_t i = 3; i < node.r.size(); ++i) {
            left.r[i] += node.r[i];
            left.s[i] += node.s[i];
        }
        left.chunks *= 2;
        // Kept for a later chunk only where room for it was reserved.
        if (spare_.size() + 2 <= spare_.capacity()) {
            spare_.push_back(std::move(node.r));
            spare_.push_back(std::move(node.s));
        }
        node = std::move(left);
        nodes_.pop_back();
    }
    nodes_.push_back(std::move(node));
}

std::vector<Sums> Tree::take() { return std::exchange(nodes_, {}); }

void Tree::finish(std::vector<Plot>& out, std::vector<double>* ratios)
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
    if (ratios) ratios->assign(static_cast<std::size_t>(n - 2), 0.0);
    for (int len = 3; len <= n; ++len) {
        const double w = n - len + 1;
        const auto i = static_cast<std::size_t>(len);
        const double ratio = (total.r[i] / w) / (total.s[i] / w);
        out[i - 3] = {log10cr(static_cast<double>(len)), log10cr(ratio)};
        if (ratios) (*ratios)[i - 3] = ratio;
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
        std::vector<double> x;
        if (!scaled(series, x)) return Ending::not_finite;
        const unsigned wanted = std::max(threads, 1u);
        Run run(std::move(x), share, kernel, wanted);
        // One thread's memory the run needs; more threads are a bonus, and a
        // thread without its memory is one that did not start.
        if (!run.equip()) return Ending::no_memory;
        while (run.equipped() < wanted && run.equip()) {
        }

        // Declared before the joiner below, so that they outlive the workers.
        std::atomic<unsigned> running{0};
        std::mutex mutex;
        std::condition_variable finished;
        std::vector<std::thread> workers;
        // However this frame is left (a tick out of memory, a stop that
        // throws, a thread that its interpreter ends at shutdown), no worker
        // outlives it: a joinable thread destroyed ends the process.
        struct Joiner {
            Run& run;
            std::vector<std::thread>& workers;
            ~Joiner()
            {
                run.halt();
                for (auto& w : workers)
                    if (w.joinable()) w.join();
            }
        } joiner{run, workers};
        try {
            workers.reserve(run.equipped());
        } catch (const std::bad_alloc&) {
            // The calling thread does the work alone.
        }
        for (std::size_t t = 0; t < workers.capacity() && t < run.equipped(); ++t) {
            running.fetch_add(1);
            try {
                workers.emplace_back([&run, &running, &mutex, &finished, t] {
                    run.work(t, nullptr, nullptr);
                    std::lock_guard<std::mutex> lock(mutex);
                    running.fetch_sub(1);
                    finished.notify_all();
                });
            } catch (const std::exception&) {
                running.fetch_sub(1);  // no thread or no memory for one:
                break;                 // carry on with the threads there are
            }
        }
        if (workers.empty()) {
            run.work(0, tick ? &tick : nullptr, stop ? &stop : nullptr);
        } else {
            // Every worker lowers `running` once when it is done; creation has
            // finished here, so zero means all work is over.
            std::unique_lock<std::mutex> lock(mutex);
            while (!finished.wait_for(lock, every, [&] { return running.load() == 0; })) {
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
        const auto n = static_cast<std::int64_t>(series.size());
        // Everything that follows the windows is allocated before them: once
        // threads have run, the memory of their stacks stays mapped for the
        // next ones, and a run must not fail then for want of it.
        std::vector<Sums> nodes;
        nodes.reserve(32);
        Tree tree(n);
        if (n >= 4 && n <= std::numeric_limits<std::int32_t>::max())
            out.reserve(static_cast<std::size_t>(n - 2));
        const Ending ending = part(series, 0, chunk_count(n), threads, nodes, stop, tick, kernel);
        if (ending != Ending::done) return ending;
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
