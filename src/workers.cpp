#include "fp_contract.h"

#include "workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "sweep.h"

namespace rsexp {

namespace {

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

Ending work(std::vector<double>&& x, Share& share, unsigned threads, std::vector<Sums>& nodes,
            const Stop& stop, const Tick& tick, std::chrono::milliseconds every, Kernel kernel)
{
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
}

}  // namespace rsexp
