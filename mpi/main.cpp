// rsexp-mpi: the program, with the curve spread over the ranks of an MPI job.
//
//   mpirun -n P rsexp-mpi inputfilename (outputfilename)
//
// Rank 0 is the program: it checks the arguments, reads the series, talks to
// the user, writes the report and pauses. When the curve is due, it hands the
// series to every rank; each computes the windows of its own run of chunks
// (balanced by their number of windows) on all the processors it may use, and
// rank 0 adds the per-length sums up in the tree that the program uses, so
// the report is the program's, bit for bit, for any number of ranks. Every
// rank ends with rank 0's exit status.

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "analysis.h"
#include "platform.h"
#include "run.h"

using namespace rsexp;

namespace {

// What rank 0 tells the others before the curve and once at the end.
enum : std::int64_t { go = 1, end = 0 };

int rank_of()
{
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

int size_of()
{
    int s = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &s);
    return s;
}

// The chunks of rank r: the ranks take the chunks in order, each about an
// equal share of the windows (the first chunks hold the most).
void share(std::int64_t n, int r, int ranks, int& from, int& to)
{
    const int chunks = chunk_count(n);
    const std::uint64_t total = chunk_windows(n, 0, chunks);
    const auto bound = [&](int k) {
        if (k <= 0) return 0;
        if (k >= ranks) return chunks;
        const auto p = static_cast<std::uint64_t>(ranks), q = static_cast<std::uint64_t>(k);
        const std::uint64_t target = total / p * q + total % p * q / p;
        int lo = 0, hi = chunks;  // the first chunk count whose windows reach the target
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (chunk_windows(n, 0, mid) >= target)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    from = bound(r);
    to = bound(r + 1);
}

// Rounds of one non-blocking sum over all ranks of {windows done, ranks
// finished, ranks that ran out of memory}, one round at a time, started
// whenever the previous one has ended. Every rank sees the same results, so
// all of them stop starting rounds after the same one.
class Rounds {
public:
    explicit Rounds(int ranks) : ranks_(static_cast<std::uint64_t>(ranks)) {}

    void poll(std::uint64_t done, bool finished, bool failed)
    {
        if (active_) {
            int flag = 0;
            MPI_Test(&request_, &flag, MPI_STATUS_IGNORE);
            if (!flag) return;
            active_ = false;
            total_ = got_[0];
            over_ = got_[1] + got_[2] == ranks_;
            failed_ = got_[2] > 0;
        }
        if (over_) return;
        sent_[0] = done;
        sent_[1] = finished && !failed ? 1 : 0;
        sent_[2] = failed ? 1 : 0;
        // The static MPI checker does not follow completion by MPI_Test: a
        // round starts only after the last one completed.
        // NOLINTNEXTLINE(clang-analyzer-optin.mpi.MPI-Checker)
        MPI_Iallreduce(sent_, got_, 3, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD, &request_);
        active_ = true;
    }

    // Once over, the last round has completed; waiting on it returns at once.
    void close() { MPI_Wait(&request_, MPI_STATUS_IGNORE); }  // NOLINT(clang-analyzer-optin.mpi.MPI-Checker)

    bool over() const { return over_; }
    bool failed() const { return failed_; }
    std::uint64_t total() const { return total_; }

private:
    std::uint64_t ranks_;
    MPI_Request request_ = MPI_REQUEST_NULL;
    std::uint64_t sent_[3] = {}, got_[3] = {};
    bool active_ = false, over_ = false, failed_ = false;
    std::uint64_t total_ = 0;
};

// Sends a rank's nodes to rank 0: their number, then each one's place, size
// and sums.
void send(const std::vector<Sums>& nodes)
{
    const auto count = static_cast<std::int64_t>(nodes.size());
    MPI_Send(&count, 1, MPI_INT64_T, 0, 0, MPI_COMM_WORLD);
    for (const Sums& node : nodes) {
        const std::int64_t head[3] = {node.chunk, node.chunks,
                                      static_cast<std::int64_t>(node.r.size())};
        MPI_Send(head, 3, MPI_INT64_T, 0, 0, MPI_COMM_WORLD);
        MPI_Send(node.r.data(), static_cast<int>(node.r.size()), MPI_DOUBLE, 0, 0, MPI_COMM_WORLD);
        MPI_Send(node.s.data(), static_cast<int>(node.s.size()), MPI_DOUBLE, 0, 0, MPI_COMM_WORLD);
    }
}

// Receives every other rank's nodes in rank order into the tree. Once memory
// runs out, the rest is still received, into `drain`, so no rank is left
// waiting; returns false then.
bool gather(Tree& tree, std::vector<double>& drain)
{
    bool ok = true;
    for (int from = 1; from < size_of(); ++from) {
        std::int64_t count = 0;
        MPI_Recv(&count, 1, MPI_INT64_T, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        for (std::int64_t k = 0; k < count; ++k) {
            std::int64_t head[3] = {};
            MPI_Recv(head, 3, MPI_INT64_T, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            const auto size = static_cast<std::size_t>(head[2]);
            Sums node;
            if (ok) {
                try {
                    node.chunk = static_cast<int>(head[0]);
                    node.chunks = static_cast<int>(head[1]);
                    node.r.resize(size);
                    node.s.resize(size);
                } catch (const std::bad_alloc&) {
                    ok = false;
                }
            }
            double* r = ok ? node.r.data() : drain.data();
            MPI_Recv(r, static_cast<int>(size), MPI_DOUBLE, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            double* s = ok ? node.s.data() : drain.data();
            MPI_Recv(s, static_cast<int>(size), MPI_DOUBLE, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            if (!ok) continue;
            try {
                tree.add(std::move(node));
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
    }
    return ok;
}

// This rank's share of the curve of `series`, with the rounds going until
// every rank is done. Rank 0 also gathers the sums and fills `out`, calling
// `tick` with the windows done on all ranks. False when memory ran out on
// any rank.
bool share_of_curve(std::span<const double> series, std::vector<Plot>& out, const Tick& tick)
{
    const auto n = static_cast<std::int64_t>(series.size());
    const int me = rank_of();
    int from = 0, to = 0;
    share(n, me, size_of(), from, to);

    // Rank 0 keeps a buffer to drain what other ranks send if its own
    // memory runs out while it adds their sums up.
    bool ok = true;
    std::vector<double> drain;
    try {
        if (me == 0) drain.resize(static_cast<std::size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        ok = false;
    }

    Rounds rounds(size_of());
    std::uint64_t done = 0;
    const auto progress = [&] {
        if (me == 0 && tick) tick(rounds.total());
    };
    std::vector<Sums> nodes;
    Ending ending = Ending::no_memory;
    if (ok) {
        ending = part(
            series, from, to, platform::processors(), nodes,
            [&] {
                rounds.poll(done, false, false);
                progress();
                return rounds.failed();
            },
            [&](std::uint64_t windows) { done = windows; });
    }
    const bool failed = ending == Ending::no_memory;
    while (!rounds.over()) {
        rounds.poll(done, true, failed);
        progress();
        if (!rounds.over()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    rounds.close();
    if (rounds.failed()) return false;

    if (me != 0) {
        send(nodes);
        return true;
    }
    try {
        Tree tree(n);
        for (Sums& node : nodes) tree.add(std::move(node));
        if (!gather(tree, drain)) return false;
        tree.finish(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (tick) tick(window_count(n));
    return true;
}

// Rank 0's curve step: the series to every rank, then its own share.
bool lead(const std::vector<double>& series, std::vector<Plot>& out, const Tick& tick)
{
    std::int64_t head[2] = {go, static_cast<std::int64_t>(series.size())};
    MPI_Bcast(head, 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
    int ok = 1, all = 0;
    MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (!all) return false;  // some rank has no room for the series
    MPI_Bcast(const_cast<double*>(series.data()), static_cast<int>(series.size()), MPI_DOUBLE, 0,
              MPI_COMM_WORLD);
    return share_of_curve(series, out, tick);
}

// The other ranks: a share of each curve rank 0 asks for, until it tells
// the exit status.
int follow()
{
    for (;;) {
        std::int64_t head[2] = {};
        MPI_Bcast(head, 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
        if (head[0] == end) return static_cast<int>(head[1]);
        std::vector<double> series;
        int ok = 1, all = 0;
        try {
            series.resize(static_cast<std::size_t>(head[1]));
        } catch (const std::bad_alloc&) {
            ok = 0;
        }
        MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        if (!all) continue;
        MPI_Bcast(series.data(), static_cast<int>(series.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        std::vector<Plot> unused;
        share_of_curve(series, unused, {});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int level = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &level);
    platform::start();
    int status = 0;
    if (rank_of() == 0) {
        status = run(argc, argv, lead);
        std::int64_t head[2] = {end, status};
        MPI_Bcast(head, 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
        platform::pause();
    } else {
        status = follow();
    }
    MPI_Finalize();
    return status;
}
