// What differs between Windows and the rest: the pause, the clock, file
// identity, opening the report, and console set-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rsexp::platform {

// The console's line break. Windows' is CR LF, written by the program itself:
// start() puts standard output in binary mode, so that the C runtime does not
// look at every byte of the progress display.
#ifdef _WIN32
inline constexpr std::string_view line_break = "\r\n";
#else
inline constexpr std::string_view line_break = "\n";
#endif

// Called first thing in main. Console writes to a closed pipe, and report
// writes past a file-size limit, must fail like any other write instead of
// ending the process; and a standard stream that was closed when the program
// started must not let a file opened later take its place.
void start();

// The processors this process may run on (at least 1): under taskset, a
// cpuset or an MPI launcher that binds each rank to its cores, fewer than the
// machine has.
unsigned processors();

// Milliseconds of elapsed wall time from a monotonic clock.
std::int64_t now_ms();

// Waits for a key press so a console window opened for the run stays visible.
// On Windows always (the interpreter's PAUSE); elsewhere only when standard
// input and standard output are both terminals.
void pause();

// True when the open file is a directory (which reads as nothing at all).
bool is_directory(std::FILE* file);

// True when `name` names an existing file that is the open file itself, by
// whatever path, link or spelling.
bool same_file(std::FILE* file, const char* name);

// True when standard output goes to a file that holds data, one that a report
// of the same identity would overwrite (not a terminal, a pipe or a device
// such as /dev/null).
bool console_is_file();

// True when standard output goes to a file that holds data and that file is
// the open `file` (`rsexp data.txt >> data.txt`).
bool console_is(std::FILE* file);

// True when the stream is a terminal (on Windows, a console).
bool is_terminal(std::FILE* stream);

// From here on, Ctrl-C (and, where there are such signals, a hang-up or a
// request to terminate) no longer ends the process at once: it is noted for
// interrupted(), so that a long computation can stop and clean up.
void catch_interrupts();

// The signal caught since catch_interrupts() (SIGINT for Ctrl-C), or 0.
int interrupted();

enum class Opened { ok, same_file, failed, no_memory };

// Opens the report for writing as text. The file is opened without being
// emptied, checked against the open series file and the console by identity
// (whatever name reached it: a link made a moment ago included), held against
// other runs writing to it for the rest of this run (never waiting for them),
// and only then emptied. On success `report` is the open file; otherwise no
// existing file has lost a byte.
Opened open_report(const char* name, std::FILE* series, std::FILE*& report);

// A file written whole or not at all. A regular file (or a name not yet
// taken) is written as a temporary beside it, which replaces it only once
// complete, so that a run that fails or is stopped leaves the file as it
// was; a link keeps pointing where it did, and the file it points to is the
// one replaced. Anything else (a device, a FIFO, a terminal) is written
// straight, since a rename over it would put a plain file in its place.
struct Draft {
    std::FILE* file = nullptr;  // where to write; null once kept or dropped
    std::string temporary;      // empty when written straight
    std::string target;         // the name the temporary replaces
    std::uint64_t volume = 0;   // the identity of the temporary as created
    std::uint64_t index = 0;
};

// Opens a draft for `name` as text, checked by identity against the open
// series file and against the console when that is a file (Opened::same_file
// for either). No existing file is changed.
Opened open_draft(const char* name, std::FILE* series, Draft& draft);

// Closes the draft and puts it in place; false if any byte could not be
// written or the rename failed (the temporary is then removed).
bool keep_draft(Draft& draft);

// Closes the draft and removes its temporary: the file this run created, by
// its identity, never whatever else has come to bear its name. Does nothing
// for a draft already kept or dropped.
void drop_draft(Draft& draft);

}  // namespace rsexp::platform
