// The rescaled-range curve and its slope.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "sweep.h"

namespace rsexp {

// One point of the curve: log10 of the window length and log10 of the
// averaged rescaled range at that length.
struct Plot {
    double x;
    double y;
};

// The process-wide table the program fills: entry k is window length k + 3.
extern std::vector<Plot> graph;

// Number of windows of length 3 and more in a series of n values.
std::uint64_t window_count(std::int64_t n);

// Called from the calling thread now and then, and once at the end, with the
// number of windows finished so far.
using Tick = std::function<void(std::uint64_t windows_done)>;

// Fills `out` with N - 2 points for a series of N >= 4 values, using
// `threads` worker threads and the sweep's `kernel`, which must be supported.
// The result does not depend on the thread count or the kernel. Returns
// false, leaving `out` unspecified, when memory runs out.
bool curve(const std::vector<double>& series, std::vector<Plot>& out, unsigned threads,
           const Tick& tick = {}, Kernel kernel = best_kernel());

// How a curve that can be stopped ended.
enum class Ending { done, no_memory, stopped, not_finite };

// Asked from the calling thread about every 50 ms while a curve runs (after
// every block of work instead when no worker thread could be started). Once
// it returns true, every worker stops after the block of starts it is on.
using Stop = std::function<bool()>;

// The curve above for any run of values, with a way to stop it early:
// - Ending::done: `out` holds the N - 2 points, as curve() above gives them;
// - Ending::no_memory: memory ran out, or there are more than 2^31 - 1 values;
// - Ending::stopped: `stop` returned true (even if the work was finished by
//   then), and `tick`, when given, was called a last time with the windows done;
// - Ending::not_finite: a value is an infinity or not a number. The values are
//   checked on the curve's own copy, the one it computes on, so a caller's
//   buffer that changes meanwhile cannot bring such a value in unseen.
// `out` is unspecified unless the result is Ending::done. An exception that
// `stop` or `tick` throws comes out of the call once every worker has ended
// (std::bad_alloc as Ending::no_memory).
Ending curve(std::span<const double> series, std::vector<Plot>& out, unsigned threads,
             const Stop& stop, const Tick& tick = {}, Kernel kernel = best_kernel());

// Spreading one curve over several processes. The window starts fall into
// chunks fixed by N alone, and the per-length sums of R and S are added in
// one fixed tree over the chunks: a node covers an aligned run of chunks, a
// power of two long, and adds its two halves; the roots of the whole range
// are added from left to right. Whoever computes which chunks, the sums are
// the same bits, and so is the curve.

// The sums of R and S at each window length over the windows that start in
// the chunks [chunk, chunk + chunks), indexed by length (0 .. the longest).
struct Sums {
    int chunk = 0;
    int chunks = 0;
    std::vector<double> r, s;
};

// The number of chunks of a series of n values, and the windows that start
// in the chunks [from, to).
int chunk_count(std::int64_t n);
std::uint64_t chunk_windows(std::int64_t n, int from, int to);

// Adds up nodes given in chunk order, as soon as two make the node above.
class Tree {
public:
    explicit Tree(std::int64_t n);
    // Takes now the memory that fresh() and add() will need for the chunks
    // [from, to), given one by one in order, so that they then ask for none.
    void reserve(int from, int to);
    // A node of zero sums for one chunk.
    Sums fresh(int chunk);
    void add(Sums&& node);
    // The nodes so far, left to right; the tree is left empty.
    std::vector<Sums> take();
    // With every chunk of the series added: the curve, as curve() gives it,
    // and, when asked, the ratios whose log10 are its y (for the tests and
    // benchmarks of log10cr).
    void finish(std::vector<Plot>& out, std::vector<double>* ratios = nullptr);

private:
    std::vector<double> buffer(std::size_t size);

    std::int64_t n_;
    std::vector<Sums> nodes_;
    // The buffers of nodes added into their left siblings, for the nodes of
    // later chunks, which are never longer.
    std::vector<std::vector<double>> spare_;
};

// The chunks a part() call works through, handed out a block of starts at a
// time. While the call runs, its caller may end them early (from `stop`),
// so that another process can take the rest.
class Share {
public:
    Share(std::int64_t n, int from, int to);
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Ends the share at chunk `at`, or at the first chunk boundary past every
    // block handed out so far if that is later; returns the end now, which
    // is the old one when nothing could be cut.
    int cut(int at);
    // The first chunk of which no block has been handed out, and the end.
    int next() const;
    int end() const;
    // The next block to do, or -1 once the share is used up.
    int claim();

private:
    // The first chunk that starts at or after `block`.
    int chunk_from(int block) const;

    int per_;  // blocks a chunk
    int blocks_;
    mutable std::mutex mutex_;
    int next_;  // blocks
    int end_;
};

// The work of the chunks [from, to) only, as curve() does it with `stop` and
// `tick` (which count the windows of these chunks): on Ending::done, the
// tree's nodes over these chunks are appended to `nodes`, left to right, for
// a Tree that takes every chunk in order.
Ending part(std::span<const double> series, int from, int to, unsigned threads,
            std::vector<Sums>& nodes, const Stop& stop, const Tick& tick = {},
            Kernel kernel = best_kernel());

// The same for the chunks of `share`, up to where it ends once done, with
// `stop` asked every `every` instead of every 50 ms.
Ending part(std::span<const double> series, Share& share, unsigned threads,
            std::vector<Sums>& nodes, const Stop& stop, const Tick& tick,
            std::chrono::milliseconds every, Kernel kernel = best_kernel());

// Least-squares slope of y on x over the table (at least 2 points).
double slope(const std::vector<Plot>& table);

}  // namespace rsexp
