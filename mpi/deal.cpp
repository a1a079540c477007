#include "deal.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <vector>

namespace rsexp::deal {

namespace {

// A run worth cutting keeps at least one chunk and gives at least one.
bool can_give(const Report& r)
{
    return (r.state == working || r.state == hungry) && r.end - r.next >= 2;
}

bool asks(const Report& r) { return r.state == idle || r.state == hungry; }

}  // namespace

Turn settle(std::span<const Report> round, int me)
{
    Turn turn;
    bool all_done = true;
    for (const Report& r : round) {
        turn.done += static_cast<std::uint64_t>(r.done);
        turn.stop = turn.stop || r.state == failed || r.state == halted;
        turn.halted = turn.halted || r.state == halted;
        all_done = all_done && (r.state == idle || r.state == failed || r.state == halted);
    }
    turn.over = all_done;
    const Report& mine = round[static_cast<std::size_t>(me)];
    if (mine.state == waiting) {
        // The rank that was asked answers in this round, even if with nothing.
        for (const Report& r : round) {
            if (r.to == me) {
                turn.got = true;
                turn.from = static_cast<int>(r.from);
                turn.until = static_cast<int>(r.until);
            }
        }
    }
    return turn;
}

void pair(std::span<const Report> round, int me, Turn& turn)
{
    if (turn.stop || turn.over) return;
    // Pairs: each rank that asks (the idle ones first, each kind in rank
    // order) with the rank that has the most windows not begun, more than
    // the asker, and is not paired yet.
    std::vector<int> askers, victims;
    for (int k = 0; k < static_cast<int>(round.size()); ++k) {
        if (asks(round[static_cast<std::size_t>(k)])) askers.push_back(k);
        if (can_give(round[static_cast<std::size_t>(k)])) victims.push_back(k);
    }
    const auto at = [&](int k) -> const Report& { return round[static_cast<std::size_t>(k)]; };
    std::stable_sort(askers.begin(), askers.end(),
                     [&](int a, int b) { return at(a).state == idle && at(b).state != idle; });
    std::stable_sort(victims.begin(), victims.end(),
                     [&](int a, int b) { return at(a).left > at(b).left; });
    std::vector<bool> paired(round.size(), false);
    for (const int asker : askers) {
        if (paired[static_cast<std::size_t>(asker)]) continue;
        for (const int victim : victims) {
            if (paired[static_cast<std::size_t>(victim)] || victim == asker ||
                at(victim).left <= at(asker).left)
                continue;
            paired[static_cast<std::size_t>(asker)] = paired[static_cast<std::size_t>(victim)] = true;
            if (asker == me) turn.victim = victim;
            if (victim == me) turn.thief = asker;
            break;
        }
    }
}

Turn read(std::span<const Report> round, int me)
{
    Turn turn = settle(round, me);
    pair(round, me, turn);
    return turn;
}

void first_share(std::int64_t n, int rank, int ranks, int& from, int& to)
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
    from = bound(rank);
    to = bound(rank + 1);
}

Runs first_runs(std::int64_t n, int rank, int ranks, const Runs& left, int pieces)
{
    std::vector<int> chunks;  // the chunks of `left`, and the windows before each
    std::vector<std::uint64_t> before{0};
    for (const auto& [from, to] : left) {
        for (int c = from; c < to; ++c) {
            chunks.push_back(c);
            before.push_back(before.back() + chunk_windows(n, c, c + 1));
        }
    }
    const std::uint64_t total = before.back();
    const auto count = static_cast<int>(chunks.size());
    // As first_share() does over all chunks: the first place whose windows
    // before it reach rank k's share.
    const auto bound = [&](int k) {
        if (k <= 0) return 0;
        if (k >= ranks) return count;
        const auto p = static_cast<std::uint64_t>(ranks), q = static_cast<std::uint64_t>(k);
        const std::uint64_t target = total / p * q + total % p * q / p;
        return static_cast<int>(std::lower_bound(before.begin(), before.end(), target) - before.begin());
    };
    const int a = bound(rank), b = std::max(a, bound(rank + 1));
    const std::uint64_t share = before[static_cast<std::size_t>(b)] - before[static_cast<std::size_t>(a)];
    const std::uint64_t piece = pieces > 1 ? share / static_cast<std::uint64_t>(pieces) : share;
    Runs runs;
    std::uint64_t in_run = 0;
    for (int i = a; i < b; ++i) {
        const int c = chunks[static_cast<std::size_t>(i)];
        if (runs.empty() || runs.back().second != c || in_run >= std::max<std::uint64_t>(piece, 1)) {
            runs.emplace_back(c, c + 1);
            in_run = 0;
        } else {
            runs.back().second = c + 1;
        }
        in_run += chunk_windows(n, c, c + 1);
    }
    return runs;
}

int cut_point(std::int64_t n, int next, int end)
{
    const std::uint64_t all = chunk_windows(n, next, end);
    int c = next + 1;
    while (c < end - 1 && chunk_windows(n, next, c) < all / 2) ++c;
    return c;
}

Hand::Hand(std::int64_t n, int me, int ranks, double lead) : n_(n), me_(me), lead_(lead)
{
    int from = 0, to = 0;
    first_share(n, me, ranks, from, to);
    try {
        if (from < to) runs_.push_back(std::make_unique<Share>(n, from, to));
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
}

Hand::Hand(std::int64_t n, int me, int ranks, double lead, const Runs& left, int pieces)
    : n_(n), me_(me), lead_(lead)
{
    try {
        for (const auto& [from, to] : first_runs(n, me, ranks, left, pieces))
            runs_.push_back(std::make_unique<Share>(n, from, to));
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
}

void Hand::did(std::uint64_t windows, double seconds)
{
    done_now_ = windows;
    if (seconds > 0)
        soon_ = static_cast<std::uint64_t>(static_cast<double>(done_before_ + done_now_) / seconds * lead_);
}

void Hand::ended(bool no_memory)
{
    failed_ = failed_ || no_memory;
    done_before_ += done_now_;
    done_now_ = 0;
    if (!runs_.empty()) runs_.pop_front();
}

Report Hand::report() const
{
    Report mine = give_;
    mine.done = static_cast<std::int64_t>(done_before_ + done_now_);
    if (failed_) {
        mine.state = failed;
    } else if (halted_) {
        mine.state = halted;
    } else if (stop_ || runs_.empty()) {
        mine.state = waiting_ ? waiting : idle;
    } else {
        const auto add = [&](std::uint64_t sum, const std::unique_ptr<Share>& run) {
            return sum + chunk_windows(n_, run->next(), run->end());
        };
        const std::uint64_t left = std::accumulate(runs_.begin(), runs_.end(), std::uint64_t{0}, add);
        mine.left = static_cast<std::int64_t>(left);
        mine.next = runs_.back()->next();
        mine.end = runs_.back()->end();
        mine.state = waiting_ ? waiting : left <= soon_ ? hungry : working;
    }
    return mine;
}

Turn Hand::read(std::span<const Report> round)
{
    Turn turn = settle(round, me_);
    try {
        pair(round, me_, turn);
    } catch (const std::bad_alloc&) {
        // Unpaired while the others may count on this rank: its next report
        // says it failed, and every rank stops.
        failed_ = true;
    }
    stop_ = turn.stop;
    over_ = turn.over;
    // Once every rank stops, no piece is coming or wanted: a rank that waits
    // for one from a rank that failed before answering would wait for ever.
    if (stop_) waiting_ = false;
    give_ = Report{};
    if (turn.thief >= 0) {
        // Told in the next report even if nothing is left to cut, so the
        // thief does not wait for ever.
        give_.to = turn.thief;
        if (!runs_.empty()) {
            Share& last = *runs_.back();
            const int end = last.end();
            give_.from = end;
            if (end - last.next() >= 2) give_.from = last.cut(cut_point(n_, last.next(), end));
            give_.until = end;
        }
    }
    if (turn.got) {
        waiting_ = false;
        if (turn.from < turn.until && !stop_) {
            try {
                runs_.push_back(std::make_unique<Share>(n_, turn.from, turn.until));
            } catch (const std::bad_alloc&) {
                failed_ = true;
            }
        }
    }
    if (turn.victim >= 0) waiting_ = true;
    return turn;
}

}  // namespace rsexp::deal
