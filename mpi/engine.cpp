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
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis.h"
#include "checkpoint.h"
#include "deal.h"
#include "engine.h"
#include "platform.h"
#include "signals.h"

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

// With a checkpoint, each rank's share is cut into this many runs, each sent
// to rank 0 as soon as it is done: what a checkpoint can hold is whole runs,
// and a rank that is stopped loses at most the runs it is working on.
constexpr int pieces = 32;

// What a rank needs besides the series and the work itself. It is taken
// before the ranks agree to start, so that a rank without it stops every
// rank there, and none later in the middle of the rounds.
struct Room {
    // A piece takes two or three rounds to come, a round up to 5 ms.
    Room(std::int64_t n, int me)
        : hand(n, me, size_of(), 0.02), reports(static_cast<std::size_t>(size_of()))
    {
        take(n, me);
    }
    // With a checkpoint: the chunks of `left` only, in pieces that come back
    // to rank 0 as they are done.
    Room(std::int64_t n, int me, const deal::Runs& left)
        : hand(n, me, size_of(), 0.02, left, pieces), reports(static_cast<std::size_t>(size_of()))
    {
        take(n, me);
    }
    void take(std::int64_t n, int me)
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

// The checkpoint, when there is one: set on every rank.
struct Keeping {
    bool on = false;
    std::string path;
    double every = 600;
};
Keeping keeping;

// Rank 0's checkpoint while a curve runs: the finished nodes, and when they
// were saved.
struct Kept {
    Kept(std::int64_t n, std::uint64_t digest) : store(n), sum(digest) {}
    checkpoint::Store store;
    std::uint64_t sum;
    std::uint64_t windows = 0;  // of the chunks the file held
    double saved = 0;           // MPI_Wtime() of the last save
    bool changed = false;       // nodes came since
    void save()
    {
        std::string why;
        if (!checkpoint::save(keeping.path, sum, store, why)) {
            // The run goes on without it; the previous file is still there.
            std::fprintf(stderr, "%s\n", why.c_str());
        } else {
            changed = false;
        }
        saved = MPI_Wtime();
    }
};

// Runs' nodes travel to rank 0 with this tag, apart from the final gather's.
constexpr int run_tag = 1;

// A rank's finished run's nodes to rank 0 at once: their number and places
// in one message, then each one's sums. A number of -1 ends the rank's runs.
void send_run(std::vector<Sums>& nodes, std::vector<std::int64_t>& heads)
{
    heads.assign(1, static_cast<std::int64_t>(nodes.size()));
    for (const Sums& node : nodes)
        heads.insert(heads.end(), {node.chunk, node.chunks, static_cast<std::int64_t>(node.r.size())});
    MPI_Send(heads.data(), static_cast<int>(heads.size()), MPI_INT64_T, 0, run_tag, MPI_COMM_WORLD);
    for (const Sums& node : nodes) {
        MPI_Send(node.r.data(), static_cast<int>(node.r.size()), MPI_DOUBLE, 0, run_tag, MPI_COMM_WORLD);
        MPI_Send(node.s.data(), static_cast<int>(node.s.size()), MPI_DOUBLE, 0, run_tag, MPI_COMM_WORLD);
    }
    nodes.clear();
}

void send_end()
{
    const std::int64_t none = -1;
    MPI_Send(&none, 1, MPI_INT64_T, 0, run_tag, MPI_COMM_WORLD);
}

// Rank 0: a node of `size` lengths that rank `from` sends with `tag`, its
// sums of R then of S. Once memory has run out (`ok` false) they are still
// received, into `drain`, so the sender is not left waiting; the node is
// then empty.
Sums receive(int from, int tag, std::int64_t chunk, std::int64_t chunks, std::size_t size,
             std::vector<double>& drain, bool& ok)
{
    Sums node;
    if (ok) {
        try {
            node.chunk = static_cast<int>(chunk);
            node.chunks = static_cast<int>(chunks);
            node.r.resize(size);
            node.s.resize(size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    double* r = ok ? node.r.data() : drain.data();
    MPI_Recv(r, static_cast<int>(size), MPI_DOUBLE, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    double* s = ok ? node.s.data() : drain.data();
    MPI_Recv(s, static_cast<int>(size), MPI_DOUBLE, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return node;
}

// Rank 0: the next message of `from` (a run's nodes into the store, or the
// end of its runs: false then).
bool take_run(int from, checkpoint::Store& store, std::vector<double>& drain, bool& ok)
{
    MPI_Status status;
    MPI_Probe(from, run_tag, MPI_COMM_WORLD, &status);
    int length = 0;
    MPI_Get_count(&status, MPI_INT64_T, &length);
    std::vector<std::int64_t> heads(static_cast<std::size_t>(std::max(length, 1)));
    MPI_Recv(heads.data(), length, MPI_INT64_T, from, run_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    if (heads[0] < 0) return false;
    for (std::size_t k = 0; k < static_cast<std::size_t>(heads[0]); ++k) {
        Sums node = receive(from, run_tag, heads[3 * k + 1], heads[3 * k + 2],
                            static_cast<std::size_t>(heads[3 * k + 3]), drain, ok);
        if (!ok) continue;
        try {
            store.add(std::move(node));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    return true;
}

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
        Sums node = receive(place.rank, 0, place.chunk, place.chunks,
                            static_cast<std::size_t>(place.size), drain, ok);
        if (!ok) continue;
        try {
            tree.add(std::move(node));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    return ok;
}

// With a checkpoint, once no rank has work left or every rank stops: every
// rank's runs come to rank 0, which saves them and, with every chunk there,
// makes the curve from them. A job told to end saves what it has and ends
// by SIGTERM on every rank; the ranks wait for rank 0's save first, so that
// the launcher does not end it early.
bool kept_end(std::int64_t n, int me, bool stopped, bool halted, Kept* kept, int ended, bool ok,
              std::vector<Plot>& out, const Tick& tick, Room& room)
{
    if (me != 0) {
        send_end();
        if (halted) {
            MPI_Barrier(MPI_COMM_WORLD);
            signals::end();
        }
        return !stopped;
    }
    while (ended < size_of() - 1) {
        MPI_Status status;
        MPI_Probe(MPI_ANY_SOURCE, run_tag, MPI_COMM_WORLD, &status);
        if (!take_run(status.MPI_SOURCE, kept->store, room.drain, ok)) ++ended;
        kept->changed = true;
    }
    if (halted) {
        if (ok) kept->save();
        MPI_Barrier(MPI_COMM_WORLD);
        signals::end();
    }
    if (stopped || !ok) return false;
    if (kept->changed) kept->save();
    try {
        Tree tree(n);
        for (auto& [chunk, node] : kept->store.take()) tree.add(std::move(node));
        tree.finish(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (tick) tick(window_count(n));
    return true;
}

// This rank's part of the curve of `series`, with rounds of reports going
// until no rank has work left. Rank 0 also gathers the sums and fills `out`,
// calling `tick` with the windows done on all ranks. False when memory ran
// out on any rank.
bool share_of_curve(std::span<const double> series, std::vector<Plot>& out, const Tick& tick,
                    Room& room, Kept* kept = nullptr)
{
    const auto n = static_cast<std::int64_t>(series.size());
    const int me = rank_of();
    deal::Hand& hand = room.hand;
    const double began = MPI_Wtime();
    int ended = 0;        // ranks whose runs have all come (rank 0, with a checkpoint)
    bool kept_ok = true;  // no memory ran out taking them
    bool halted = false;  // a rank was told to end
    const std::uint64_t before = kept ? kept->windows : 0;

    // With a checkpoint: the runs that have come, a save when it is time or
    // asked for, and every rank told to stop once a rank is to end.
    const auto keep_step = [&] {
        if (signals::ending()) hand.halt();
        const bool asked = signals::asked();
        if (!kept) return;
        for (;;) {
            int flag = 0;
            MPI_Status status;
            MPI_Iprobe(MPI_ANY_SOURCE, run_tag, MPI_COMM_WORLD, &flag, &status);
            if (flag == 0) break;
            if (!take_run(status.MPI_SOURCE, kept->store, room.drain, kept_ok)) ++ended;
            kept->changed = true;
        }
        if (asked || (kept->changed && MPI_Wtime() - kept->saved >= keeping.every)) kept->save();
    };

    // Reads the round if it has completed, does what it says, and starts the
    // next one unless it was the last.
    Rounds rounds(std::move(room.reports));
    const auto step = [&] {
        if (keeping.on) keep_step();
        if (!rounds.ready()) return;
        const deal::Turn turn = hand.read(rounds.got());
        halted = halted || turn.halted;
        if (me == 0 && tick) tick(before + turn.done);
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
            if (keeping.on && ending == Ending::done) {
                if (me != 0) {
                    send_run(nodes, room.heads);
                } else {
                    try {
                        for (Sums& node : nodes) kept->store.add(std::move(node));
                    } catch (const std::bad_alloc&) {
                        kept_ok = false;
                    }
                    nodes.clear();
                    kept->changed = true;
                }
            }
        } else {
            step();
            if (!hand.over()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    rounds.close();
    // NOLINTEND(clang-analyzer-optin.mpi.MPI-Checker)
    if (keeping.on) return kept_end(n, me, hand.stop(), halted, kept, ended, kept_ok, out, tick, room);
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

void keep(const std::string& path, double every)
{
    keeping.on = true;
    keeping.path = path;
    keeping.every = every;
    signals::catch_them();
}

namespace {

// The runs left to do, from rank 0 to every rank: their number, then each
// one's first and end chunks.
void share_left(deal::Runs& left)
{
    std::int64_t count = static_cast<std::int64_t>(left.size());
    MPI_Bcast(&count, 1, MPI_INT64_T, 0, MPI_COMM_WORLD);
    std::vector<int> flat(2 * static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < left.size(); ++k) {
        flat[2 * k] = left[k].first;
        flat[2 * k + 1] = left[k].second;
    }
    MPI_Bcast(flat.data(), static_cast<int>(flat.size()), MPI_INT, 0, MPI_COMM_WORLD);
    left.resize(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < left.size(); ++k) left[k] = {flat[2 * k], flat[2 * k + 1]};
}

}  // namespace

bool lead(const std::vector<double>& series, std::vector<Plot>& out, const Tick& tick)
{
    const auto n = static_cast<std::int64_t>(series.size());
    std::unique_ptr<Kept> kept;
    deal::Runs left;
    if (keeping.on) {
        // Before the other ranks hear of this curve: a checkpoint refused
        // ends the run with them still waiting for their first word.
        kept = std::make_unique<Kept>(n, checkpoint::digest(series));
        std::string why;
        if (checkpoint::load(keeping.path, kept->sum, kept->store, why) == checkpoint::Loaded::refused)
            throw Refused(why);
        for (const auto& [chunk, node] : kept->store.nodes())
            kept->windows += chunk_windows(n, node.chunk, node.chunk + node.chunks);
        left = kept->store.left();
        kept->saved = MPI_Wtime();
    }
    std::int64_t head[2] = {go, n};
    MPI_Bcast(head, 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
    if (keeping.on) share_left(left);
    std::unique_ptr<Room> room;
    int ok = 1, all = 0;
    try {
        room = keeping.on ? std::make_unique<Room>(head[1], 0, left) : std::make_unique<Room>(head[1], 0);
    } catch (const std::bad_alloc&) {
        ok = 0;
    }
    MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (!all) return false;  // some rank has no room for the series or the rounds
    MPI_Bcast(const_cast<double*>(series.data()), static_cast<int>(series.size()), MPI_DOUBLE, 0,
              MPI_COMM_WORLD);
    return share_of_curve(series, out, tick, *room, kept.get());
}

int follow()
{
    for (;;) {
        std::int64_t head[2] = {};
        MPI_Bcast(head, 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
        if (head[0] == end) return static_cast<int>(head[1]);
        deal::Runs left;
        if (keeping.on) share_left(left);
        std::vector<double> series;
        std::unique_ptr<Room> room;
        int ok = 1, all = 0;
        try {
            series.resize(static_cast<std::size_t>(head[1]));
            room = keeping.on ? std::make_unique<Room>(head[1], rank_of(), left)
                              : std::make_unique<Room>(head[1], rank_of());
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
