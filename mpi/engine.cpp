// The curve over the ranks of an MPI job: rank 0 hands the series to every
// rank; each starts on its own run of chunks (balanced by their number of
// windows) on all the processors it may use, and a rank that runs out of
// work takes over part of another's (deal.h). Rank 0 adds the per-length sums
// up in the tree that the program uses, so the curve is the program's, bit
// for bit, for any number of ranks and whoever did which chunk.

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "analysis.h"
#include "deal.h"
#include "engine.h"
#include "platform.h"

namespace rsexp::engine {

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

// Rounds of reports: one non-blocking gather of every rank's report, one
// round at a time, the next started as soon as this rank has read the last.
class Rounds {
public:
    // `got` has room for one report a rank.
    explicit Rounds(std::vector<deal::Report>&& got) : got_(std::move(got)) {}

    void start(const deal::Report& mine)
    {
        sent_ = mine;
        // The static MPI checker does not follow completion by MPI_Test: a
        // round starts only once ready() has seen the last one complete.
        // NOLINTNEXTLINE(clang-analyzer-optin.mpi.MPI-Checker)
        MPI_Iallgather(&sent_, deal::fields, MPI_INT64_T, got_.data(), deal::fields, MPI_INT64_T,
                       MPI_COMM_WORLD, &request_);
        active_ = true;
    }

    // True once the round started last has completed on this rank.
    bool ready()
    {
        if (!active_) return false;
        int flag = 0;
        // The static MPI checker does not follow completion by MPI_Test.
        // NOLINTNEXTLINE(clang-analyzer-optin.mpi.MPI-Checker)
        MPI_Test(&request_, &flag, MPI_STATUS_IGNORE);
        active_ = flag == 0;
        return flag != 0;
    }

    std::span<const deal::Report> got() const { return got_; }

    // Once the last round has been read, its request is spent; waiting on
    // it returns at once.
    void close() { MPI_Wait(&request_, MPI_STATUS_IGNORE); }  // NOLINT(clang-analyzer-optin.mpi.MPI-Checker)

private:
    MPI_Request request_ = MPI_REQUEST_NULL;
    deal::Report sent_;
    std::vector<deal::Report> got_;
    bool active_ = false;
};

// What a rank needs besides the series and the work itself. It is taken
// before the ranks agree to start, so that a rank without it stops every
// rank there, and none later in the middle of the rounds.
struct Room {
    // A piece takes two or three rounds to come, a round up to 5 ms.
    Room(std::int64_t n, int me)
        : hand(n, me, size_of(), 0.02), reports(static_cast<std::size_t>(size_of()))
    {
        // A node covers at least one chunk.
        heads.reserve(3 * static_cast<std::size_t>(chunk_count(n)));
        if (me == 0) drain.resize(static_cast<std::size_t>(n) + 1);
    }
    deal::Hand hand;
    std::vector<deal::Report> reports;  // a round's, one a rank
    std::vector<std::int64_t> heads;  // the places of the nodes a rank sends
    // Rank 0 drains into it what other ranks send if its own memory runs
    // out while it adds their sums up.
    std::vector<double> drain;
};

// Sends a rank's nodes, in chunk order, to rank 0: their number, their
// places and sizes, then each one's sums.
void send(std::vector<Sums>& nodes, std::vector<std::int64_t>& heads)
{
    std::sort(nodes.begin(), nodes.end(),
              [](const Sums& a, const Sums& b) { return a.chunk < b.chunk; });
    const auto count = static_cast<std::int64_t>(nodes.size());
    heads.clear();
    for (const Sums& node : nodes)
        heads.insert(heads.end(), {node.chunk, node.chunks, static_cast<std::int64_t>(node.r.size())});
    MPI_Send(&count, 1, MPI_INT64_T, 0, 0, MPI_COMM_WORLD);
    MPI_Send(heads.data(), static_cast<int>(heads.size()), MPI_INT64_T, 0, 0, MPI_COMM_WORLD);
    for (const Sums& node : nodes) {
        MPI_Send(node.r.data(), static_cast<int>(node.r.size()), MPI_DOUBLE, 0, 0, MPI_COMM_WORLD);
        MPI_Send(node.s.data(), static_cast<int>(node.s.size()), MPI_DOUBLE, 0, 0, MPI_COMM_WORLD);
    }
}

// Adds every rank's nodes into the tree in chunk order: rank 0's own, and
// the others' received one at a time (each rank sends its own in chunk order,
// so they come in the order asked for). Once memory runs out, the rest is
// still received, into `drain`, so no rank is left waiting; returns false
// then.
bool gather(Tree& tree, std::vector<Sums>& own, std::vector<double>& drain)
{
    struct Place {
        std::int64_t chunk, chunks, size;
        int rank;
        std::size_t index;
    };
    std::vector<Place> places;
    bool ok = true;
    try {
        for (std::size_t k = 0; k < own.size(); ++k)
            places.push_back({own[k].chunk, own[k].chunks, 0, 0, k});
        for (int from = 1; from < size_of(); ++from) {
            std::int64_t count = 0;
            MPI_Recv(&count, 1, MPI_INT64_T, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            std::vector<std::int64_t> heads(static_cast<std::size_t>(3 * count));
            MPI_Recv(heads.data(), static_cast<int>(heads.size()), MPI_INT64_T, from, 0,
                     MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
                places.push_back({heads[3 * k], heads[3 * k + 1], heads[3 * k + 2], from, k});
        }
    } catch (const std::bad_alloc&) {
        // Not even room to know what is coming: rank 0 returns -1, and
        // mpirun ends the ranks still sending.
        return false;
    }
    std::sort(places.begin(), places.end(),
              [](const Place& a, const Place& b) { return a.chunk < b.chunk; });
    for (const Place& place : places) {
        if (place.rank == 0) {
            if (ok) {
                try {
                    tree.add(std::move(own[place.index]));
                } catch (const std::bad_alloc&) {
                    ok = false;
                }
            }
            continue;
        }
        const auto size = static_cast<std::size_t>(place.size);
        Sums node;
        if (ok) {
            try {
                node.chunk = static_cast<int>(place.chunk);
                node.chunks = static_cast<int>(place.chunks);
                node.r.resize(size);
                node.s.resize(size);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        double* r = ok ? node.r.data() : drain.data();
        MPI_Recv(r, static_cast<int>(size), MPI_DOUBLE, place.rank, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        double* s = ok ? node.s.data() : drain.data();
        MPI_Recv(s, static_cast<int>(size), MPI_DOUBLE, place.rank, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (!ok) continue;
        try {
            tree.add(std::move(node));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    return ok;
}

// This rank's part of the curve of `series`, with rounds of reports going
// until no rank has work left. Rank 0 also gathers the sums and fills `out`,
// calling `tick` with the windows done on all ranks. False when memory ran
// out on any rank.
bool share_of_curve(std::span<const double> series, std::vector<Plot>& out, const Tick& tick,
                    Room& room)
{
    const auto n = static_cast<std::int64_t>(series.size());
    const int me = rank_of();
    deal::Hand& hand = room.hand;
    const double began = MPI_Wtime();

    // Reads the round if it has completed, does what it says, and starts the
    // next one unless it was the last.
    Rounds rounds(std::move(room.reports));
    const auto step = [&] {
        if (!rounds.ready()) return;
        const deal::Turn turn = hand.read(rounds.got());
        if (me == 0 && tick) tick(turn.done);
        if (!hand.over()) rounds.start(hand.report());
    };

    // The calling thread reads rounds every 5 ms while the workers work, and
    // every millisecond while it waits, so a rank left without work gets
    // more soon, and the last round follows the last block closely.
    // The static MPI checker does not follow completion by MPI_Test, so it
    // takes every round started here for one never waited on.
    // NOLINTBEGIN(clang-analyzer-optin.mpi.MPI-Checker)
    std::vector<Sums> nodes;
    rounds.start(hand.report());
    while (!hand.over()) {
        if (Share* work = hand.work()) {
            const Ending ending = part(
                series, *work, platform::processors(), nodes,
                [&] {
                    step();
                    return hand.stop();
                },
                [&](std::uint64_t windows) { hand.did(windows, MPI_Wtime() - began); },
                std::chrono::milliseconds(5));
            hand.ended(ending == Ending::no_memory);
        } else {
            step();
            if (!hand.over()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    rounds.close();
    // NOLINTEND(clang-analyzer-optin.mpi.MPI-Checker)
    if (hand.stop()) return false;

    if (me != 0) {
        send(nodes, room.heads);
        return true;
    }
    try {
        Tree tree(n);
        if (!gather(tree, nodes, room.drain)) return false;
        tree.finish(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (tick) tick(window_count(n));
    return true;
}

}  // namespace

bool lead(const std::vector<double>& series, std::vector<Plot>& out, const Tick& tick)
{
    std::int64_t head[2] = {go, static_cast<std::int64_t>(series.size())};
    MPI_Bcast(head, 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
    std::unique_ptr<Room> room;
    int ok = 1, all = 0;
    try {
        room = std::make_unique<Room>(head[1], 0);
    } catch (const std::bad_alloc&) {
        ok = 0;
    }
    MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (!all) return false;  // some rank has no room for the series or the rounds
    MPI_Bcast(const_cast<double*>(series.data()), static_cast<int>(series.size()), MPI_DOUBLE, 0,
              MPI_COMM_WORLD);
    return share_of_curve(series, out, tick, *room);
}

int follow()
{
    for (;;) {
        std::int64_t head[2] = {};
        MPI_Bcast(head, 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
        if (head[0] == end) return static_cast<int>(head[1]);
        std::vector<double> series;
        std::unique_ptr<Room> room;
        int ok = 1, all = 0;
        try {
            series.resize(static_cast<std::size_t>(head[1]));
            room = std::make_unique<Room>(head[1], rank_of());
        } catch (const std::bad_alloc&) {
            ok = 0;
        }
        MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        if (!all) continue;
        MPI_Bcast(series.data(), static_cast<int>(series.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        std::vector<Plot> unused;
        share_of_curve(series, unused, {}, *room);
    }
}

void finish(int status)
{
    std::int64_t head[2] = {end, status};
    MPI_Bcast(head, 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
}

}  // namespace rsexp::engine
