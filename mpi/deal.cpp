#include "deal.h"

#include <algorithm>
#include <new>
#include <vector>

namespace rsexp::deal {

namespace {

// A share worth cutting keeps at least one chunk and gives at least one.
bool can_give(const Report& r) { return r.state == working && r.end - r.next >= 2; }

}  // namespace

Turn read(std::span<const Report> round, int me, std::int64_t n)
{
    Turn turn;
    bool all_done = true;
    for (const Report& r : round) {
        turn.done += static_cast<std::uint64_t>(r.done);
        turn.stop = turn.stop || r.state == failed;
        all_done = all_done && (r.state == idle || r.state == failed);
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
    if (turn.stop || turn.over) return turn;

    // Pairs: the idle ranks in rank order with the ranks that have the most
    // windows not begun, most first.
    std::vector<int> idle_ranks, victims;
    for (int k = 0; k < static_cast<int>(round.size()); ++k) {
        const Report& r = round[static_cast<std::size_t>(k)];
        if (r.state == idle) idle_ranks.push_back(k);
        if (can_give(r)) victims.push_back(k);
    }
    const auto left = [&](int k) {
        const Report& r = round[static_cast<std::size_t>(k)];
        return chunk_windows(n, static_cast<int>(r.next), static_cast<int>(r.end));
    };
    std::stable_sort(victims.begin(), victims.end(),
                     [&](int a, int b) { return left(a) > left(b); });
    for (std::size_t k = 0; k < std::min(idle_ranks.size(), victims.size()); ++k) {
        if (idle_ranks[k] == me) turn.victim = victims[k];
        if (victims[k] == me) turn.thief = idle_ranks[k];
    }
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

int cut_point(std::int64_t n, int next, int end)
{
    const std::uint64_t all = chunk_windows(n, next, end);
    int c = next + 1;
    while (c < end - 1 && chunk_windows(n, next, c) < all / 2) ++c;
    return c;
}

Hand::Hand(std::int64_t n, int me, int ranks) : n_(n), me_(me)
{
    int from = 0, to = 0;
    first_share(n, me, ranks, from, to);
    try {
        if (from < to) work_ = std::make_unique<Share>(n, from, to);
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
}

void Hand::ended(bool no_memory)
{
    failed_ = failed_ || no_memory;
    done_before_ += done_now_;
    done_now_ = 0;
    work_.reset();
}

Report Hand::report() const
{
    Report mine = give_;
    mine.done = static_cast<std::int64_t>(done_before_ + done_now_);
    if (failed_) {
        mine.state = failed;
    } else if (work()) {
        mine.state = working;
        mine.next = work_->next();
        mine.end = work_->end();
    } else {
        mine.state = waiting_ ? waiting : idle;
    }
    return mine;
}

Turn Hand::read(std::span<const Report> round)
{
    const Turn turn = deal::read(round, me_, n_);
    stop_ = turn.stop;
    over_ = turn.over;
    give_ = Report{};
    if (turn.thief >= 0) {
        // Told in the next report even if nothing is left to cut, so the
        // thief does not wait for ever.
        give_.to = turn.thief;
        if (work_) {
            const int end = work_->end();
            give_.from = end;
            if (end - work_->next() >= 2) give_.from = work_->cut(cut_point(n_, work_->next(), end));
            give_.until = end;
        }
    }
    if (turn.got) {
        waiting_ = false;
        if (turn.from < turn.until && !stop_) {
            try {
                work_ = std::make_unique<Share>(n_, turn.from, turn.until);
            } catch (const std::bad_alloc&) {
                failed_ = true;
            }
        }
    }
    if (turn.victim >= 0) waiting_ = true;
    return turn;
}

}  // namespace rsexp::deal
