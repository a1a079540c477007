// The library as the page's Web Worker sees it: plain C functions over one
// series at a time, read in pieces by the program's own reader, its curve
// with progress and a stop, and the report written by the program's own
// writer into memory.
#include "fp_contract.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "numtext.h"
#include "report.h"
#include "series.h"

using namespace rsexp;

namespace {

struct State {
    Scanner scanner;
    std::vector<double> series;
    std::vector<Plot> curve;
    std::string text;  // the last string handed out
    double last_yield = 0.0;
};

State* state = nullptr;

State& current()
{
    if (state == nullptr) state = new State;
    return *state;
}

const char* hand_out(std::string text)
{
    current().text = std::move(text);
    return current().text.c_str();
}

}  // namespace

// The worker's side of a stop and of progress: a stop is asked by a message,
// which a worker sees only when its code yields to the event loop, so the
// hook yields (asyncify unwinds the stack and comes back) every tenth of a
// second; the flag itself lives in the worker's script.
EM_JS(int, stop_asked, (), { return Module["stopAsked"] ? 1 : 0; });
EM_JS(void, progress, (double done), {
    if (Module["onTick"]) Module["onTick"](done);
});

extern "C" {

// Starts a new series.
EMSCRIPTEN_KEEPALIVE void rsexp_begin()
{
    delete state;
    state = nullptr;
    current();
}

// Room for a piece of the input of `size` bytes; freed by the caller.
EMSCRIPTEN_KEEPALIVE char* rsexp_buffer(std::size_t size)
{
    return static_cast<char*>(std::malloc(size));
}

EMSCRIPTEN_KEEPALIVE void rsexp_free(void* p) { std::free(p); }

// Reads the next piece of the input. Returns 1 while more is wanted: after
// reading stopped, pieces that go on with the line where it stopped, for
// the message, as the program reads a little more for it; 0 once nothing
// more is wanted, -1 when memory ran out.
EMSCRIPTEN_KEEPALIVE int rsexp_feed(const char* piece, std::size_t size)
{
    State& s = current();
    try {
        if (!s.scanner.stopped()) {
            if (s.scanner.feed(std::string_view(piece, size), s.series)) return 1;
        } else if (s.scanner.line_open()) {
            s.scanner.feed(std::string_view(piece, size), s.series);
        }
        return s.scanner.line_open() ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The end of the input; the number of values read, or -1 when memory ran
// out or there are more values than the program's 32-bit count holds.
EMSCRIPTEN_KEEPALIVE double rsexp_finish()
{
    State& s = current();
    try {
        if (!s.scanner.stopped()) s.scanner.finish(s.series);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (s.series.size() > 0x7fffffffu) return -1;
    return static_cast<double>(s.series.size());
}

// Where reading stopped short of the end, in the program's words ("" when it
// read to the end).
EMSCRIPTEN_KEEPALIVE const char* rsexp_stop_text()
{
    const State& s = current();
    const Scanner::Stop& stop = s.scanner.stopped_at();
    if (stop.line == 0) return hand_out("");
    return hand_out(s.series.empty() ? stop_message(stop, 0) : stop_warning(stop, s.series.size()));
}

// The values read so far, for a test that checks them.
EMSCRIPTEN_KEEPALIVE const double* rsexp_values() { return current().series.data(); }

// Puts `count` values in place of the series read, from memory the caller
// filled with rsexp_buffer(): how a test gives exact bits.
EMSCRIPTEN_KEEPALIVE int rsexp_set(const double* values, std::size_t count)
{
    try {
        current().series.assign(values, values + count);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

EMSCRIPTEN_KEEPALIVE double rsexp_windows() { return static_cast<double>(window_count(static_cast<std::int64_t>(current().series.size()))); }

// Computes the curve of the series (at least 4 values). Returns what
// Ending says: 0 done, 1 no memory, 2 stopped, 3 a value not finite.
EMSCRIPTEN_KEEPALIVE int rsexp_run()
{
    State& s = current();
    s.last_yield = emscripten_get_now();
    double last_tick = s.last_yield;
    const Stop stop = [&s] {
        const double now = emscripten_get_now();
        if (now - s.last_yield < 100.0) return false;
        emscripten_sleep(0);
        s.last_yield = emscripten_get_now();
        return stop_asked() != 0;
    };
    const Tick tick = [&last_tick](std::uint64_t done) {
        const double now = emscripten_get_now();
        if (now - last_tick < 50.0) return;
        last_tick = now;
        progress(static_cast<double>(done));
    };
    Ending ending = Ending::no_memory;
    try {
        // One thread: without shared memory the page's worker has no others,
        // and the library then works in the calling thread, asking the stop
        // between blocks.
        ending = curve(std::span<const double>(s.series), s.curve, 1, stop, tick);
    } catch (const std::bad_alloc&) {
        ending = Ending::no_memory;
    }
    switch (ending) {
    case Ending::done:
        return 0;
    case Ending::no_memory:
        return 1;
    case Ending::stopped:
        return 2;
    case Ending::not_finite:
        return 3;
    }
    return 1;
}

// The curve as x0, y0, x1, y1, ...: N - 2 points after rsexp_run() gave 0.
EMSCRIPTEN_KEEPALIVE const double* rsexp_points() { return reinterpret_cast<const double*>(current().curve.data()); }

EMSCRIPTEN_KEEPALIVE double rsexp_h() { return slope(current().curve); }

// A number as the report writes it: six significant digits.
EMSCRIPTEN_KEEPALIVE const char* rsexp_real_text(double value) { return hand_out(real_text(value)); }

// The report file's bytes for the curve just computed, with the time line
// for `seconds`, written by the program's own writer ("" if memory ran out).
EMSCRIPTEN_KEEPALIVE const char* rsexp_report(double seconds)
{
    State& s = current();
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&bytes, &size);
    if (file == nullptr) return hand_out("");
    const bool written = write_count(file, static_cast<std::int64_t>(s.series.size())) &&
                         write_table(file, s.curve) && write_h(file, slope(s.curve)) &&
                         write_time(file, seconds);
    std::fclose(file);
    std::string text;
    try {
        if (written) text.assign(bytes, size);
    } catch (const std::bad_alloc&) {
    }
    std::free(bytes);
    return hand_out(std::move(text));
}

}  // extern "C"
