// Built with contraction on, for tests/fused.py to see what a fused
// multiply-add looks like in this toolchain's disassembly.
double fused_probe(double a, double b, double c);
double fused_probe(double a, double b, double c) { return a * b + c; }
