#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "deal.h"

using namespace rsexp;
using namespace rsexp::deal;

namespace {

constexpr std::int64_t n = 64 * 4 * 40 + 2;  // 40 chunks, the first ones the fullest

Report working_on(int next, int end, std::int64_t done = 0, State state = working)
{
    Report r;
    r.state = state;
    r.next = next;
    r.end = end;
    r.left = static_cast<std::int64_t>(chunk_windows(n, next, end));
    r.done = done;
    return r;
}

Report in(State state, std::int64_t done = 0)
{
    Report r;
    r.state = state;
    r.done = done;
    return r;
}

Report gave(State state, int to, int from, int until)
{
    Report r = in(state);
    r.to = to;
    r.from = from;
    r.until = until;
    return r;
}

// The windows of block b.
std::uint64_t block_windows(int b)
{
    std::uint64_t w = 0;
    const std::int64_t first = std::int64_t{64} * b;
    for (std::int64_t j = first; j < std::min<std::int64_t>(first + 64, n - 2); ++j)
        w += static_cast<std::uint64_t>(n - j - 2);
    return w;
}

}  // namespace

// What a round means: the sum of the windows done, a stop for all once a
// rank runs out of memory, the end once nobody has work, and pairs of an
// idle rank with the rank that has the most windows left.
TEST(Deal, ReadsARound)
{
    ASSERT_EQ(chunk_count(n), 40);
    struct Case {
        const char* what;
        std::vector<Report> round;
        int me;
        bool stop, over;
        int thief, victim;
    };
    const std::vector<Case> cases = {
        {"all busy", {working_on(3, 20), working_on(25, 40)}, 0, false, false, -1, -1},
        {"all idle", {in(idle), in(idle), in(idle)}, 1, false, true, -1, -1},
        {"failed and idle", {in(failed), in(idle)}, 1, true, true, -1, -1},
        {"failed, one still busy", {working_on(3, 20), in(failed)}, 0, true, false, -1, -1},
        {"no pairs while stopping", {in(idle), working_on(3, 20), in(failed)}, 1, true, false, -1, -1},
        {"waiting is not over", {in(idle), in(waiting)}, 0, false, false, -1, -1},
        {"idle takes from busy", {in(idle), working_on(10, 20)}, 0, false, false, -1, 1},
        {"busy gives to idle", {in(idle), working_on(10, 20)}, 1, false, false, 0, -1},
        {"one chunk left is kept", {in(idle), working_on(19, 20)}, 0, false, false, -1, -1},
        {"most windows first: early chunks", {working_on(30, 40), working_on(2, 6), in(idle)}, 2, false,
         false, -1, 1},
        {"second idle gets the second", {working_on(30, 40), working_on(2, 6), in(idle), in(idle)}, 3,
         false, false, -1, 0},
        {"more idle than busy", {in(idle), in(idle), working_on(2, 6)}, 1, false, false, -1, -1},
        {"waiting is not paired again", {in(waiting), working_on(2, 6)}, 0, false, false, -1, -1},
        {"hungry asks", {working_on(30, 31, 0, hungry), working_on(2, 6)}, 0, false, false, -1, 1},
        {"hungry is not over", {working_on(39, 40, 0, hungry), in(idle)}, 1, false, false, -1, -1},
        {"hungry gives to idle", {working_on(2, 30, 0, hungry), in(idle)}, 1, false, false, -1, 0},
        {"hungry gives to hungrier", {working_on(30, 31, 0, hungry), working_on(2, 6, 0, hungry)}, 1,
         false, false, 0, -1},
        {"nobody gives to a richer rank", {working_on(2, 3, 0, hungry), working_on(38, 40)}, 0, false,
         false, -1, -1},
        {"idle before hungry", {working_on(30, 31, 0, hungry), in(idle), working_on(2, 6)}, 1, false,
         false, -1, 2},
    };
    for (const Case& c : cases) {
        const Turn turn = read(c.round, c.me);
        EXPECT_EQ(turn.stop, c.stop) << c.what;
        EXPECT_EQ(turn.over, c.over) << c.what;
        EXPECT_EQ(turn.thief, c.thief) << c.what;
        EXPECT_EQ(turn.victim, c.victim) << c.what;
        EXPECT_FALSE(turn.got) << c.what;
    }
    const Turn sum = read(std::vector<Report>{in(idle, 5), working_on(2, 6, 7), in(waiting, 11)}, 0);
    EXPECT_EQ(sum.done, 23u);
}

// A waiting rank takes the piece meant for it, even an empty one; others'
// pieces are not its own.
TEST(Deal, WaitingRankGetsItsPiece)
{
    const std::vector<Report> round = {in(waiting), gave(working, 0, 12, 20), in(waiting),
                                       gave(idle, 2, 30, 30)};
    const Turn first = read(round, 0);
    EXPECT_TRUE(first.got);
    EXPECT_EQ(first.from, 12);
    EXPECT_EQ(first.until, 20);
    const Turn third = read(round, 2);
    EXPECT_TRUE(third.got);
    EXPECT_EQ(third.from, third.until);
    EXPECT_FALSE(read(round, 1).got);
}

// The cut leaves at least one chunk on each side and splits the windows
// within one chunk's worth.
TEST(Deal, CutPointHalvesTheWindows)
{
    for (const auto& [next, end] : std::vector<std::pair<int, int>>{{0, 40}, {0, 2}, {10, 13}, {30, 40}, {38, 40}}) {
        const int c = cut_point(n, next, end);
        EXPECT_GT(c, next);
        EXPECT_LT(c, end);
        const auto before = static_cast<double>(chunk_windows(n, next, c));
        const auto after = static_cast<double>(chunk_windows(n, c, end));
        if (end - next > 2) {
            EXPECT_LE(std::abs(before - after), static_cast<double>(chunk_windows(n, c - 1, c + 1)))
                << next << ".." << end;
        }
    }
}

// Ranks of very different speeds, in lock-step rounds: every block is done
// exactly once, fast ranks take work from slow ones, and the rounds end.
// Each rank does `speed` blocks between two rounds (a round is the unit of
// time), and asks for more with `lead` rounds of work left.
TEST(Deal, EveryBlockOnceWhateverTheSpeeds)
{
    for (const double lead : {0.0, 3.0})
    for (const std::vector<int>& speeds : std::vector<std::vector<int>>{
             {1}, {1, 1}, {9, 1}, {1, 9}, {3, 1, 7}, {1, 1, 1, 20}, {5, 0, 5}, {2, 2, 2, 2, 2, 2, 2, 2, 2}}) {
        const int ranks = static_cast<int>(speeds.size());
        std::deque<Hand> hands;
        for (int r = 0; r < ranks; ++r) hands.emplace_back(n, r, ranks, lead);
        std::vector<int> owner(static_cast<std::size_t>(chunk_count(n) * 4), -1);
        std::vector<int> blocks(speeds.size(), 0);
        std::vector<std::uint64_t> windows(speeds.size(), 0);  // of the run at hand
        int rounds = 0;
        for (; !hands[0].over() && rounds < 10000; ++rounds) {
            for (int r = 0; r < ranks; ++r) {
                Hand& hand = hands[static_cast<std::size_t>(r)];
                // A rank of speed 0 stalls for the first 50 rounds.
                const int speed = speeds[static_cast<std::size_t>(r)] > 0 ? speeds[static_cast<std::size_t>(r)]
                                  : rounds < 50                        ? 0
                                                                       : 1;
                for (int k = 0; k < speed && hand.work();) {
                    const int b = hand.work()->claim();
                    if (b < 0) {
                        hand.ended(false);  // on to the next run, if any
                        windows[static_cast<std::size_t>(r)] = 0;
                        continue;
                    }
                    ++k;
                    ASSERT_EQ(owner[static_cast<std::size_t>(b)], -1) << "block " << b << " twice";
                    owner[static_cast<std::size_t>(b)] = r;
                    ++blocks[static_cast<std::size_t>(r)];
                    windows[static_cast<std::size_t>(r)] += block_windows(b);
                    hand.did(windows[static_cast<std::size_t>(r)], rounds + 1);
                }
            }
            std::vector<Report> round;
            round.reserve(hands.size());
            for (const Hand& hand : hands) round.push_back(hand.report());
            for (Hand& hand : hands) hand.read(round);
        }
        for (const Hand& hand : hands) EXPECT_TRUE(hand.over());
        EXPECT_TRUE(std::none_of(owner.begin(), owner.end(), [](int r) { return r < 0; }))
            << "a block left undone with " << ranks << " ranks";
        if (ranks > 1) {
            // The fastest rank did more than its first share.
            const auto fast = static_cast<std::size_t>(std::max_element(speeds.begin(), speeds.end()) - speeds.begin());
            int from = 0, to = 0;
            first_share(n, static_cast<int>(fast), ranks, from, to);
            if (speeds[fast] > 2 * *std::min_element(speeds.begin(), speeds.end())) {
                EXPECT_GT(blocks[fast], (to - from) * 4) << "rank " << fast << " never took work";
            }
        }
    }
}

// A rank that asked for a piece from a rank that then failed without
// answering (it could not even pair the ranks) would wait for ever: once
// every rank stops, it waits for nothing, and the rounds end.
TEST(Deal, StopEndsTheWaitForAPiece)
{
    Hand thief(n, 0, 2, 0.0), victim(n, 1, 2, 0.0);
    while (thief.work()) {
        const int b = thief.work()->claim();
        if (b < 0) thief.ended(false);
    }
    std::vector<Report> round = {thief.report(), victim.report()};
    ASSERT_EQ(round[0].state, idle);
    EXPECT_EQ(thief.read(round).victim, 1);
    EXPECT_EQ(thief.report().state, waiting);
    // The victim never heard of it: it failed.
    victim.ended(true);
    round = {thief.report(), victim.report()};
    ASSERT_EQ(round[1].state, failed);
    EXPECT_TRUE(thief.read(round).stop);
    round = {thief.report(), victim.report()};
    EXPECT_EQ(round[0].state, idle);
    EXPECT_TRUE(thief.read(round).over);
}

// A rank told to end (a signal) stops every rank, as a failed one does, and
// the others learn it was that.
TEST(Deal, HaltStopsEveryRank)
{
    struct Case {
        const char* what;
        std::vector<Report> round;
        bool stop, halted, over;
    };
    const std::vector<Case> cases = {
        {"halted and busy", {in(halted), working_on(3, 20)}, true, true, false},
        {"halted and idle", {in(idle), in(halted)}, true, true, true},
        {"failed is not halted", {in(failed), in(idle)}, true, false, true},
    };
    for (const Case& c : cases) {
        const Turn turn = read(c.round, 0);
        EXPECT_EQ(turn.stop, c.stop) << c.what;
        EXPECT_EQ(turn.halted, c.halted) << c.what;
        EXPECT_EQ(turn.over, c.over) << c.what;
    }
    Hand hand(n, 0, 2, 0.0);
    hand.halt();
    EXPECT_EQ(hand.report().state, halted);
}

// Restarted from a checkpoint, the ranks share the chunks left only: every
// one of them once, none twice, none that is done, each rank's in order and
// cut into pieces of about its share / pieces; over all chunks and uncut,
// the runs are first_share()'s.
TEST(Deal, FirstRunsCoverWhatIsLeft)
{
    const int all = chunk_count(n);
    const std::vector<Runs> lefts = {
        {{0, all}}, {{1, all}}, {{0, 5}, {9, 10}, {20, all}}, {{3, 4}}, {{38, 40}}, {{0, 1}, {39, 40}}, {}};
    for (const Runs& left : lefts) {
        for (const int ranks : {1, 2, 3, 7}) {
            for (const int pieces : {1, 4, 32}) {
                std::vector<int> seen(static_cast<std::size_t>(all), 0);
                for (int rank = 0; rank < ranks; ++rank) {
                    const Runs runs = first_runs(n, rank, ranks, left, pieces);
                    std::uint64_t share = 0;
                    for (const auto& [from, to] : runs) share += chunk_windows(n, from, to);
                    int last = -1;
                    for (const auto& [from, to] : runs) {
                        EXPECT_LT(from, to);
                        EXPECT_GE(from, last) << "runs out of order";
                        last = to;
                        for (int c = from; c < to; ++c) ++seen[static_cast<std::size_t>(c)];
                        // A run stops once it reaches its piece of the share.
                        if (to - from > 1 && pieces > 1) {
                            EXPECT_LT(chunk_windows(n, from, to - 1), share / static_cast<std::uint64_t>(pieces))
                                << "run " << from << ".." << to << " too long";
                        }
                    }
                    if (left == Runs{{0, all}} && pieces == 1) {
                        int from = 0, to = 0;
                        first_share(n, rank, ranks, from, to);
                        const Runs want = from < to ? Runs{{from, to}} : Runs{};
                        EXPECT_EQ(runs, want) << "rank " << rank;
                    }
                }
                std::vector<int> want(static_cast<std::size_t>(all), 0);
                for (const auto& [from, to] : left)
                    for (int c = from; c < to; ++c) want[static_cast<std::size_t>(c)] = 1;
                EXPECT_EQ(seen, want) << ranks << " ranks, " << pieces << " pieces";
            }
        }
    }
}

// The dealing over what a checkpoint left, with ranks of unequal speeds:
// every block of the chunks left done once, none of the others.
TEST(Deal, EveryBlockLeftOnce)
{
    const Runs left = {{0, 3}, {7, 8}, {12, 30}, {35, 40}};
    for (const std::vector<int>& speeds : std::vector<std::vector<int>>{{1}, {1, 1}, {9, 1}, {3, 1, 7}}) {
        const int ranks = static_cast<int>(speeds.size());
        std::deque<Hand> hands;
        for (int r = 0; r < ranks; ++r) hands.emplace_back(n, r, ranks, 0.0, left, 8);
        std::vector<int> owner(static_cast<std::size_t>(chunk_count(n) * 4), -1);
        for (int rounds = 0; !hands[0].over() && rounds < 10000; ++rounds) {
            for (int r = 0; r < ranks; ++r) {
                Hand& hand = hands[static_cast<std::size_t>(r)];
                for (int k = 0; k < speeds[static_cast<std::size_t>(r)] && hand.work();) {
                    const int b = hand.work()->claim();
                    if (b < 0) {
                        hand.ended(false);
                        continue;
                    }
                    ++k;
                    ASSERT_EQ(owner[static_cast<std::size_t>(b)], -1) << "block " << b << " twice";
                    owner[static_cast<std::size_t>(b)] = r;
                    hand.did(1, rounds + 1);
                }
            }
            std::vector<Report> round;
            for (const Hand& hand : hands) round.push_back(hand.report());
            for (Hand& hand : hands) hand.read(round);
        }
        for (const Hand& hand : hands) EXPECT_TRUE(hand.over());
        for (int c = 0; c < chunk_count(n); ++c) {
            const bool is_left = std::any_of(left.begin(), left.end(),
                                             [&](const auto& run) { return run.first <= c && c < run.second; });
            for (int b = 4 * c; b < 4 * c + 4; ++b)
                EXPECT_EQ(owner[static_cast<std::size_t>(b)] >= 0, is_left) << "block " << b << ", " << ranks << " ranks";
        }
    }
}
