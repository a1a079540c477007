// What differs between Windows and the rest: the pause, the clock, file
// identity, and console set-up.
#pragma once

#include <cstdint>
#include <cstdio>

namespace rsexp::platform {

// Called first thing in main: console writes to a closed pipe must fail
// quietly instead of ending the process.
void start();

// Milliseconds of elapsed wall time from a monotonic clock.
std::int64_t now_ms();

// Waits for a key press so a console window opened for the run stays visible.
void pause();

// True when the open file is a directory (which reads as nothing at all).
bool is_directory(std::FILE* file);

// True when `name` names an existing file that is the open file itself, by
// whatever path, link or spelling.
bool same_file(std::FILE* file, const char* name);

}  // namespace rsexp::platform
