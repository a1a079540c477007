// The library as the page's Web Worker sees it: plain C functions over one
// series at a time, read in pieces by the program's own reader, its curve
// with progress and a stop, and the report written by the program's own
// writer into memory.
#include "fp_contract.h"

#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "baseline.h"
#include "chunks.h"
#include "envelope.h"
#include "numtext.h"
#include "report.h"
#include "series.h"
#include "share.h"
#include "verdict.h"

using namespace rsexp;

namespace {

struct State {
    Scanner scanner;
    std::vector<double> series;
    std::vector<Plot> curve;
    std::vector<double> part;     // a part's sums, flattened for another worker
    std::unique_ptr<Tree> tree;   // adding up the parts of one curve
    std::int64_t tree_chunks = 0; // the chunks it has
    Envelope band;     // of the last baseline, empty without one
    std::string lines; // what the last baseline found, as rsexp-baseline prints it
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
// second; the flag itself (or a function that tells it) lives in the
// worker's script.
EM_JS(int, stop_asked, (), {
    var asked = Module["stopAsked"];
    return (typeof asked === "function" ? asked() : asked) ? 1 : 0;
});
EM_JS(void, progress, (double done), {
    if (Module["onTick"]) Module["onTick"](done);
});

// The hooks of a run: the stop yields now and then so that a Stop message
// can arrive, and progress goes out at most every 50 ms.
namespace {

Stop stop_hook()
{
    State& s = current();
    s.last_yield = emscripten_get_now();
    return [&s] {
        const double now = emscripten_get_now();
        if (now - s.last_yield < 100.0) return false;
        emscripten_sleep(0);
        s.last_yield = emscripten_get_now();
        return stop_asked() != 0;
    };
}

Tally tally_hook()
{
    return [last = emscripten_get_now()](double done) mutable {
        const double now = emscripten_get_now();
        if (now - last < 50.0) return;
        last = now;
        progress(done);
    };
}

int ending_code(Ending ending)
{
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

}  // namespace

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
    s.band = {};
    s.lines.clear();
    const Stop stop = stop_hook();
    const Tally tally = tally_hook();
    const Tick tick = [&tally](std::uint64_t done) { tally(static_cast<double>(done)); };
    Ending ending = Ending::no_memory;
    try {
        // One thread: without shared memory the page's worker has no others,
        // and the library then works in the calling thread, asking the stop
        // between blocks.
        ending = curve(std::span<const double>(s.series), s.curve, 1, stop, tick);
    } catch (const std::bad_alloc&) {
        ending = Ending::no_memory;
    }
    return ending_code(ending);
}

// Compares the H of the curve just computed with that of `count` shuffled
// copies in blocks of `block` values, seed 0, as rsexp-baseline does by
// default; progress counts the copies' windows. Returns as rsexp_run(); the
// lines rsexp-baseline prints after H then come from rsexp_baseline_text()
// and the whole-curve band, when the copies' curves fit in memory, from
// rsexp_band().
EMSCRIPTEN_KEEPALIVE int rsexp_baseline(int count, double block)
{
    State& s = current();
    s.band = {};
    s.lines.clear();
    const auto n = static_cast<std::int64_t>(s.series.size());
    Shuffles shuffles;
    shuffles.count = count;
    shuffles.block = static_cast<std::int64_t>(block);
    const bool whole_curve = curves_fit(n, count);
    std::vector<double> h;
    std::vector<double> ys;
    Ending ending = Ending::no_memory;
    try {
        ending = baseline(std::span<const double>(s.series), shuffles, 1, h,
                          whole_curve ? &ys : nullptr, stop_hook(), tally_hook());
        if (ending != Ending::done) return ending_code(ending);
        const double series_h = slope(s.curve);
        const Standing standing_of = standing(series_h, h);
        if (whole_curve) {
            std::vector<double> series_y(s.curve.size());
            for (std::size_t i = 0; i < s.curve.size(); ++i) series_y[i] = s.curve[i].y;
            s.band = envelope(series_y, ys, count);
        }
        std::string text;
        for (const std::string& line : shuffle_lines(standing_of, whole_curve ? &s.band : nullptr,
                                                     series_h, shuffles,
                                                     static_cast<std::int64_t>(s.curve.size())))
            text += line + '\n';
        s.lines = std::move(text);
    } catch (const std::bad_alloc&) {
        return ending_code(Ending::no_memory);
    }
    return 0;
}

// The lines of the last baseline, each ended by a line break.
EMSCRIPTEN_KEEPALIVE const char* rsexp_baseline_text() { return current().lines.c_str(); }

// The last baseline's band at each length of the curve: `part` 0 its low
// edge, 1 its high edge, 2 the mean; null when there is none.
EMSCRIPTEN_KEEPALIVE const double* rsexp_band(int part)
{
    const Envelope& band = current().band;
    const std::vector<double>& v = part == 0 ? band.low : part == 1 ? band.high : band.mean;
    return v.empty() ? nullptr : v.data();
}

// One curve shared among workers. The window starts fall into chunks fixed
// by N, whose sums one fixed tree adds up, so the curve has the same bits
// however the chunks are split: each worker computes a run of chunks
// (rsexp_part), and one worker adds the runs' sums in chunk order
// (rsexp_tree_begin, rsexp_tree_add, rsexp_tree_finish).

EMSCRIPTEN_KEEPALIVE int rsexp_chunks()
{
    return chunk_count(static_cast<std::int64_t>(current().series.size()));
}

EMSCRIPTEN_KEEPALIVE double rsexp_chunk_windows(int from, int to)
{
    return static_cast<double>(
        chunk_windows(static_cast<std::int64_t>(current().series.size()), from, to));
}

// The sums of the chunks [from, to), with progress and a stop as
// rsexp_run(); on 0, rsexp_part_data() holds them for rsexp_tree_add():
// for each node its first chunk, its chunk count, the length of its sums,
// then the sums of R and of S.
EMSCRIPTEN_KEEPALIVE int rsexp_part(int from, int to)
{
    State& s = current();
    s.part.clear();
    const Stop stop = stop_hook();
    const Tally tally = tally_hook();
    const Tick tick = [&tally](std::uint64_t done) { tally(static_cast<double>(done)); };
    try {
        std::vector<Sums> nodes;
        const Ending ending = part(std::span<const double>(s.series), from, to, 1, nodes, stop, tick);
        if (ending != Ending::done) return ending_code(ending);
        for (const Sums& node : nodes) {
            s.part.push_back(node.chunk);
            s.part.push_back(node.chunks);
            s.part.push_back(static_cast<double>(node.r.size()));
            s.part.insert(s.part.end(), node.r.begin(), node.r.end());
            s.part.insert(s.part.end(), node.s.begin(), node.s.end());
        }
    } catch (const std::bad_alloc&) {
        return ending_code(Ending::no_memory);
    }
    return 0;
}

EMSCRIPTEN_KEEPALIVE const double* rsexp_part_data() { return current().part.data(); }
EMSCRIPTEN_KEEPALIVE double rsexp_part_size() { return static_cast<double>(current().part.size()); }

EMSCRIPTEN_KEEPALIVE int rsexp_tree_begin()
{
    try {
        current().tree = std::make_unique<Tree>(static_cast<std::int64_t>(current().series.size()));
        current().tree_chunks = 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Adds a part's sums as rsexp_part_data() gave them; parts in chunk order.
// Returns 0 when memory ran out or the data is not whole.
EMSCRIPTEN_KEEPALIVE int rsexp_tree_add(const double* data, std::size_t size)
{
    State& s = current();
    if (!s.tree) return 0;
    try {
        std::size_t at = 0;
        while (at + 3 <= size) {
            Sums node;
            node.chunk = static_cast<int>(data[at]);
            node.chunks = static_cast<int>(data[at + 1]);
            const auto length = static_cast<std::size_t>(data[at + 2]);
            at += 3;
            if (size - at < 2 * length) return 0;
            node.r.assign(data + at, data + at + length);
            node.s.assign(data + at + length, data + at + 2 * length);
            at += 2 * length;
            s.tree_chunks += node.chunks;
            s.tree->add(std::move(node));
        }
        return at == size ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The curve from every chunk's sums, as rsexp_run() would give it.
EMSCRIPTEN_KEEPALIVE int rsexp_tree_finish()
{
    State& s = current();
    // The tree's sum covers every length only once every chunk is in.
    if (!s.tree || s.tree_chunks != rsexp_chunks()) return 0;
    try {
        s.tree->finish(s.curve);
    } catch (const std::bad_alloc&) {
        s.tree.reset();
        return 0;
    }
    s.tree.reset();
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
