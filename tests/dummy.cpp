// Defines one zero-initialised global with external linkage; a second definition would clash at
// link time.
int x;
