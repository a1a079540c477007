// The discrete Fourier transform that the circulant embedding of fGn takes:
// radix 2, in place, written out here with its own sines and cosines, so
// that the same values give the same bits on every platform and compiler.
#pragma once

#include <complex>
#include <span>

namespace rsexp {

// a[k] <- sum over j of a[j] exp(-2 pi i j k / L), L = a.size() a power of
// two (1 included); with `inverse`, exp(+2 pi i j k / L), and no division by
// L. Throws std::invalid_argument for any other length.
void fft(std::span<std::complex<double>> a, bool inverse = false);

}  // namespace rsexp
