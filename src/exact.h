// A sum of doubles kept exactly, through any number of additions and
// subtractions, and read back correctly rounded.
#pragma once

#include <array>
#include <cstdint>

namespace rsexp {

// A sliding sum that adds a value when it arrives and takes the same value
// away when it leaves would drift in floating point: each step rounds, and
// after a million steps the rounding is all that is left of a small sum.
// Kept as an integer multiple of 2^-1074 (the smallest double), the sum is
// exact, so it holds exactly the values now in it, whatever came and went.
class Exact {
public:
    // `v` must be finite.
    void add(double v) { put(v, false); }
    void subtract(double v) { put(v, true); }
    // The sum, rounded to the nearest double (ties to even); an infinity
    // where it is beyond the largest double.
    double value();
    void clear();

private:
    // Digits of 32 bits, digit i weighing 2^(32 i - 1074), each held in 64
    // bits so that many pieces add up before their carries must move on.
    // 2,098 bits reach past the largest double, and three more digits leave
    // room above it for a sum of up to 2^96 of them.
    static constexpr int digits = 69;
    // A value adds less than 2^33 to a digit; 2^29 of them would fit in 63
    // bits, and a carry every 2^20 costs next to nothing.
    static constexpr std::uint32_t between_carries = 1u << 20;

    void put(double v, bool negative);
    void carry();
    // The sum, known to be at least zero, after a carry.
    double magnitude() const;

    std::array<std::int64_t, digits> d_{};
    int low_ = digits;  // the digits that may be nonzero: low_ .. high_
    int high_ = -1;
    std::uint32_t pending_ = 0;  // values put since the last carry
};

}  // namespace rsexp
