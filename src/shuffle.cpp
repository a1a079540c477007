#include "fp_contract.h"

#include "shuffle.h"

#include <algorithm>
#include <utility>

namespace rsexp {

namespace {

// SplitMix64's output function: a bijection of 64-bit words that spreads
// every input bit over the whole word.
std::uint64_t mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15u;

std::uint64_t rotl(std::uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

}  // namespace

Random::Random(std::uint64_t seed, std::uint64_t stream)
{
    // Distinct streams of one seed start from distinct words, as mix() is
    // one to one; SplitMix64 from there never gives the all-zero state.
    std::uint64_t x = mix(mix(seed) ^ stream);
    for (auto& word : s_) {
        x += golden;
        word = mix(x);
    }
}

std::uint64_t Random::next()
{
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

std::uint64_t Random::below(std::uint64_t bound)
{
    // The words below 2^64 mod bound would make the low results one more
    // likely than the others; they are drawn again.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t r = next();
        if (r >= threshold) return r % bound;
    }
}

void shuffle(std::span<const double> series, std::int64_t block, std::uint64_t seed,
             std::uint64_t index, std::vector<double>& out)
{
    const auto n = series.size();
    const auto b = static_cast<std::size_t>(std::max<std::int64_t>(block, 1));
    out.resize(n);
    // Fisher-Yates on the block numbers, from the last place down, then the
    // blocks copied in that order.
    const std::size_t blocks = (n + b - 1) / b;
    std::vector<std::size_t> order(blocks);
    for (std::size_t i = 0; i < blocks; ++i) order[i] = i;
    Random random(seed, index);
    for (std::size_t i = blocks; i > 1; --i)
        std::swap(order[i - 1], order[static_cast<std::size_t>(random.below(i))]);
    auto at = out.begin();
    for (const std::size_t k : order) {
        const std::size_t from = k * b;
        const std::size_t to = std::min(n, from + b);
        at = std::copy(series.begin() + static_cast<std::ptrdiff_t>(from),
                       series.begin() + static_cast<std::ptrdiff_t>(to), at);
    }
}

}  // namespace rsexp
