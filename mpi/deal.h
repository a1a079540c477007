// How the ranks of rsexp-mpi share the chunks of a curve while it runs.
//
// Each rank starts on a run of chunks holding about an equal share of the
// windows. Windows do not all cost the same (it depends on where they start
// and on the data), so shares end at different times. In every round of
// reports, each rank that has run out of chunks not yet begun, or soon will,
// is paired with a rank that still has some, which cuts about half of its
// last run off for it in the next round. Every rank reads the same reports,
// so all of them agree on the pairs and on when the curve is done.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "analysis.h"
#include "chunks.h"
#include "share.h"

namespace rsexp::deal {

enum State : std::int64_t {
    working = 0,
    hungry = 1,   // working, but soon out of work: asks for more
    waiting = 2,  // asked, and a piece is on its way
    idle = 3,     // nothing to do, and asks for more
    failed = 4,   // out of memory
    halted = 5,   // told to end (a signal): every rank stops
};

// What a rank tells every rank in a round; plain 64-bit fields, so a round
// is one gather of `fields` integers a rank.
struct Report {
    std::int64_t done = 0;   // windows done so far
    std::int64_t state = idle;
    std::int64_t left = 0;   // windows in chunks not yet begun
    std::int64_t next = 0;   // the first chunk not begun of its last run,
    std::int64_t end = 0;    // and the end of that run
    std::int64_t to = -1;    // a piece [from, until) cut off for rank `to`
    std::int64_t from = 0;   // (empty if nothing was left to cut)
    std::int64_t until = 0;
};
constexpr int fields = 8;
static_assert(sizeof(Report) == fields * sizeof(std::int64_t));

// What one round means for rank `me`.
struct Turn {
    bool stop = false;  // a rank ran out of memory or was halted: every rank stops
    bool halted = false;  // ... and a rank was halted
    bool over = false;  // no rank has work left or coming: no more rounds
    int thief = -1;     // cut the last run for this rank
    int victim = -1;    // a piece comes from this rank in the next round
    bool got = false;   // a piece for me: [from, until), possibly empty
    int from = 0, until = 0;
    std::uint64_t done = 0;  // windows done on all ranks
};

Turn read(std::span<const Report> round, int me);

// read() in two steps: what the round says that needs no memory (windows
// done, stop, over, a piece for `me`), then the pairs, which do.
Turn settle(std::span<const Report> round, int me);
void pair(std::span<const Report> round, int me, Turn& turn);

// The chunks [from, to) a rank starts with: the ranks take the chunks in
// order, each about an equal share of the windows (the first chunks hold
// the most).
void first_share(std::int64_t n, int rank, int ranks, int& from, int& to);

// Chunk runs [first, second), in order.
using Runs = std::vector<std::pair<int, int>>;

// first_share() over the chunks of `left` only (the rest are done): the
// runs of `left` that rank `rank` starts with, about an equal share of their
// windows, each cut into runs of about 1 / `pieces` of that share's windows
// (so that finished runs come back often), and at chunk gaps.
Runs first_runs(std::int64_t n, int rank, int ranks, const Runs& left, int pieces);

// Where a share with chunks [next, end) left is cut for a thief: the chunk
// that leaves about half of their windows on each side.
int cut_point(std::int64_t n, int next, int end);

// One rank's side of the dealing: the runs of chunks it has to do, in
// order, what it reports in each round and what it does with what the round
// says.
class Hand {
public:
    // `lead`: about the time, in seconds, that a piece takes to come.
    Hand(std::int64_t n, int me, int ranks, double lead);
    // The same over the chunks of `left` only, cut as first_runs() cuts them.
    Hand(std::int64_t n, int me, int ranks, double lead, const Runs& left, int pieces);

    // The run to work on now; none once all are done, or when every rank is
    // to stop.
    Share* work() const { return stop_ || failed_ || runs_.empty() ? nullptr : runs_.front().get(); }
    // Windows done so far on the run being worked on, and the seconds this
    // rank has worked in all. With fewer windows left than it does in the
    // lead time at that pace, it asks for more.
    void did(std::uint64_t windows, double seconds);
    // The work on the run has ended, all of it or (with `no_memory`) not.
    void ended(bool no_memory);

    // Every rank is to stop, from the next round on.
    void halt() { halted_ = true; }

    Report report() const;
    Turn read(std::span<const Report> round);

    bool over() const { return over_; }
    bool stop() const { return stop_; }

private:
    std::int64_t n_;
    int me_;
    std::deque<std::unique_ptr<Share>> runs_;
    double lead_;
    std::uint64_t done_before_ = 0, done_now_ = 0, soon_ = 0;
    bool waiting_ = false, failed_ = false, stop_ = false, over_ = false, halted_ = false;
    Report give_;  // a piece cut off for a thief, told in the next report
};

}  // namespace rsexp::deal
