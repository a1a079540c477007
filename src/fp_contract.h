// No contraction of a*b+c into one fused multiply-add: one rounding where the
// code is written with two would change the curve's bits from one build or
// processor to another (GCC fuses by default wherever the instruction set has
// FMA: on aarch64, and in the AVX-512 kernel). Written here rather than as a
// compiler flag so that every build of the sources, CMake's or R's, gets it.
// Included first in each source file of the library, so that every function
// of the file, the standard library's inline ones too, is compiled alike (GCC
// does not inline across different optimize settings).
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
