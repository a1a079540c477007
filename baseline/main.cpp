// rsexp-baseline: what does a series' H mean? Three answers, each from
// series made to compare with:
// - how sure H is: a calibrated H and a 95 % interval, from what this
//   estimator gives for fractional Gaussian noise of known H at the same N;
// - whether the order of the values matters at all: the series' H and its
//   whole curve against shuffled copies of the same values, in which the
//   order, and so any memory, is gone (or, shuffled in blocks, only the
//   order within a block is left);
// - with --short-memory, whether short memory explains H: the series' H
//   against copies from an AR model fitted to it.
//
// The run: read the options and the series as rsexp reads it, compute the
// series' curve, the calibration and the copies, print what they say. The
// text goes to standard output; messages, the usage line and the progress
// line go to standard error.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "ar.h"
#include "baseline.h"
#include "calibration.h"
#include "console.h"
#include "envelope.h"
#include "numtext.h"
#include "platform.h"
#include "progress.h"
#include "tool.h"
#include "series.h"
#include "shuffle.h"
#include "verdict.h"

using namespace rsexp;
using namespace rsexp::tool;

namespace {

constexpr int failure = -1;
constexpr int bad_usage = 2;
constexpr std::string_view usage =
    "Usage: rsexp-baseline [--count K] [--block B] [--seed S] [--curves FILE] "
    "[--interval | --short-memory] [--exact] SERIES";

int refuse(const std::string& why)
{
    tell("rsexp-baseline: " + why);
    tell(usage);
    return bad_usage;
}

enum class Mode { shuffles, interval, short_memory };

struct Options {
    Shuffles shuffles;
    bool count_given = false;
    bool block_given = false;
    Mode mode = Mode::shuffles;
    bool exact = false;
    const char* curves = nullptr;
    const char* series = nullptr;
};

// Reads the command line into `options`; a message for what is wrong, or
// nothing. "--help" comes back as the message "help".
std::optional<std::string> parse(int argc, char** argv, Options& options)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_end || arg.size() < 2 || arg.substr(0, 2) != "--") {
            if (arg.size() > 1 && arg[0] == '-' && !options_end) return "unknown option " + std::string(arg);
            if (options.series != nullptr) return std::string("one series file only");
            options.series = argv[i];
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "--help") return std::string("help");
        if (arg == "--interval" || arg == "--short-memory") {
            const Mode mode = arg == "--interval" ? Mode::interval : Mode::short_memory;
            if (options.mode != Mode::shuffles && options.mode != mode)
                return std::string("--interval and --short-memory are two runs, not one");
            options.mode = mode;
            continue;
        }
        if (arg == "--exact") {
            options.exact = true;
            continue;
        }
        std::string_view name = arg;
        std::string_view value;
        bool has_value = false;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        if (name != "--count" && name != "--block" && name != "--seed" && name != "--curves")
            return "unknown option " + std::string(name);
        if (!has_value) {
            if (i + 1 >= argc) return std::string(name) + " needs a value";
            value = argv[++i];
        }
        if (name == "--curves") {
            if (value.empty()) return std::string("--curves needs a file name");
            options.curves = value.data();
        } else if (name == "--count") {
            const auto k = whole(value, most_copies);
            if (!k || *k < fewest_copies)
                return "--count must be a whole number from " + std::to_string(fewest_copies) +
                       " to " + std::to_string(most_copies) + ", not " + std::string(value);
            options.shuffles.count = static_cast<int>(*k);
            options.count_given = true;
        } else if (name == "--block") {
            // The quarter of N is checked once the series is read.
            constexpr auto longest = std::numeric_limits<std::int32_t>::max();
            const auto b = whole(value, longest);
            if (!b || *b < 1)
                return "--block must be a whole number from 1 to " + std::to_string(longest) +
                       ", not " + std::string(value);
            options.shuffles.block = static_cast<std::int64_t>(*b);
            options.block_given = true;
        } else {
            const auto s = whole(value, std::numeric_limits<std::uint64_t>::max());
            if (!s)
                return "--seed must be a whole number from 0 to 18446744073709551615, not " +
                       std::string(value);
            options.shuffles.seed = *s;
        }
    }
    if (options.series == nullptr) return std::string("no series file given");
    if (options.block_given && options.mode != Mode::shuffles)
        return std::string("--block is for shuffled copies, not for --interval or --short-memory");
    if (options.curves != nullptr && options.mode == Mode::interval)
        return std::string("--interval makes no copies, so it has no curves to write");
    if (options.exact && options.mode == Mode::short_memory)
        return std::string("--exact is for the interval, which --short-memory does not give");
    return std::nullopt;
}

int run(int argc, char** argv)
{
    Options options;
    if (const auto wrong = parse(argc, argv, options)) {
        if (*wrong == "help") {
            say(usage);
            say("Gives the series' H with a calibrated H and a 95% interval (for fractional");
            say("Gaussian noise of the same N), then compares H and the whole curve with those");
            say("of K copies of its values shuffled in blocks of B (default K = 100, B = 1, S = 0).");
            say("  --interval      the calibrated H and interval only, no copies");
            say("  --short-memory  copies from an AR model fitted to the series instead: is H");
            say("                  more than short memory gives?");
            say("  --exact         the calibration simulated at this N (K series at each H,");
            say("                  400 without --count) rather than read from the table");
            say("  --curves FILE   the copies' mean and 95% band of log10(R/S), for rsexp-plot");
            say("K from " + integer_text(fewest_copies) + " to " + integer_text(most_copies) +
                ". See man rsexp-baseline (in the source tree: man docs/rsexp-baseline.1).");
            return 0;
        }
        return refuse(*wrong);
    }
    const Shuffles& shuffles = options.shuffles;

    File input(std::fopen(options.series, "r"));
    if (!input && errno == ENOMEM) return out_of_memory();
    if (!input || platform::is_directory(input.get())) {
        tell("Failed to open input file.");
        return failure;
    }
    // `rsexp-baseline data.txt >> data.txt` would append the text to the
    // series: refused, as the program refuses it, before anything is read
    // or written (the message goes to standard error, not into the series).
    if (platform::console_is(input.get())) {
        tell("Filenames must be distinct.");
        return failure;
    }
    std::vector<double> series;
    switch (read_series(input.get(), series)) {
    case ReadResult::ok:
        break;
    case ReadResult::no_memory:
        return out_of_memory();
    case ReadResult::read_error:
        tell("Failed to open input file.");
        return failure;
    }
    const auto n = static_cast<std::int64_t>(series.size());
    if (n < 4) {
        tell("Number of data points: " + integer_text(n));
        tell("The calculation requires at least 4 data points.");
        return 0;
    }
    if (shuffles.block > n / 4) {
        return refuse("--block must be at most a quarter of the " + integer_text(n) +
                      " values, " + integer_text(n / 4) + ", not " + integer_text(shuffles.block));
    }

    // The curves go to a temporary beside the file, which replaces it only
    // once complete: a run that fails or is stopped leaves the file as it
    // was, and removes only the temporary it made (by its identity).
    platform::Draft curves;
    struct Dropper {
        platform::Draft& draft;
        ~Dropper() { platform::drop_draft(draft); }
    } dropper{curves};
    if (options.curves != nullptr) {
        switch (platform::open_draft(options.curves, input.get(), curves)) {
        case platform::Opened::ok:
            break;
        case platform::Opened::same_file:
            tell("Filenames must be distinct.");
            return failure;
        case platform::Opened::no_memory:
            return out_of_memory();
        case platform::Opened::failed:
            tell("Failed to open output file.");
            return failure;
        }
    }
    input.reset();

    platform::catch_interrupts();
    const unsigned threads = platform::processors();
    const Stop stop = [] { return platform::interrupted() != 0; };
    const std::uint64_t seed = shuffles.seed;

    // The calibration: the table's figures at N when it holds them; below
    // its shortest N, simulated now (a short series takes little time);
    // above its longest, the longest it holds, said so.
    const bool simulated = options.exact || n < tabled_shortest();
    const int series_per_h = options.count_given ? shuffles.count : calibration_series;
    if (options.curves != nullptr && !curves_fit(n, shuffles.count)) {
        return refuse("--curves needs every copy's curve, and " + integer_text(shuffles.count) +
                      " copies of " + integer_text(n) + " values would not fit in memory");
    }
    const bool calibrating = options.mode != Mode::short_memory;
    const int count = options.mode == Mode::interval ? 0 : shuffles.count;
    // Every count in doubles: the windows of a million copies can pass 2^64.
    const auto windows = static_cast<double>(window_count(n));
    const double calibration_windows =
        calibrating && simulated
            ? windows * static_cast<double>(calibration_grid().size()) * series_per_h
            : 0.0;
    ProgressLine progress("rsexp-baseline", run_windows(n, count) + calibration_windows);

    std::vector<Plot> points;
    Ending ending = curve(std::span<const double>(series), points, threads, stop,
                          [&](std::uint64_t done) { progress.show(static_cast<double>(done), "0 copies"); });
    Calibration calibration;
    if (ending == Ending::done && calibrating) {
        if (simulated) {
            ending = simulate(n, series_per_h, seed, threads, calibration, stop,
                              [&](double done) { progress.show(windows + done, "0 copies"); });
        } else {
            calibration = *tabled(std::min(n, tabled_longest()));
        }
    }
    // The whole-curve test and the curves file need every copy's curve.
    const bool whole_curve = count > 0 && curves_fit(n, count);
    Ar model;
    std::vector<double> h;
    std::vector<double> ys;
    if (ending == Ending::done && count > 0) {
        const double before = windows + calibration_windows;
        const Tally tally = [&](double done) {
            progress.show(before + done, integer_text(static_cast<std::int64_t>(done / windows)) + " copies");
        };
        std::vector<double>* keep = whole_curve ? &ys : nullptr;
        if (options.mode == Mode::short_memory) {
            model = fit_ar(series, default_max_order(n));
            const Maker make = [&](std::uint64_t k, std::vector<double>& out) {
                ar_copy(model, n, seed, k, out);
            };
            ending = copies(n, count, make, threads, h, keep, stop, tally);
        } else {
            ending = baseline(series, shuffles, threads, h, keep, stop, tally);
        }
    }
    progress.clear();
    switch (ending) {
    case Ending::done:
        break;
    case Ending::stopped:
        platform::drop_draft(curves);
        tell("Stopped.");
        return 128 + platform::interrupted();
    case Ending::no_memory:
        return out_of_memory();
    case Ending::not_finite:  // the reader gives only finite values
        tell("Failed to open input file.");
        return failure;
    }

    const double series_h = slope(points);
    say("Number of data points: " + integer_text(n));
    say("H = " + real_text(series_h));
    if (calibrating)
        for (const std::string& line : interval_lines(calibration, simulated, series_h, n, "--exact"))
            say(line);
    Envelope band;
    if (count > 0) {
        const Standing s = standing(series_h, h);
        if (whole_curve) {
            std::vector<double> series_y(points.size());
            for (std::size_t i = 0; i < points.size(); ++i) series_y[i] = points[i].y;
            band = envelope(series_y, ys, count);
        }
        const std::vector<std::string> lines =
            options.mode == Mode::short_memory
                ? short_memory_lines(s, model, series_h, count, seed)
                : shuffle_lines(s, whole_curve ? &band : nullptr, series_h, shuffles,
                                static_cast<std::int64_t>(points.size()));
        for (const std::string& line : lines) say(line);
    }

    // The text is the result: if any of it was lost (a full disk, /dev/full,
    // a closed pipe), the run failed, whatever was computed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        tell("rsexp-baseline: failed to write the results.");
        return failure;
    }

    if (curves.file != nullptr) {
        const std::string copies_are =
            options.mode == Mode::short_memory
                ? "copies from the fitted AR(" + std::to_string(model.order) + ") model"
                : "shuffled copies, blocks of " + integer_text(shuffles.block);
        std::string text = "# rsexp-baseline: " + integer_text(count) + ' ' + copies_are +
                           ", seed " + std::to_string(seed) + "\n" +
                           "# log10(n), the mean log10(R/S) of the series and its copies, and "
                           "the band that holds 95% of whole curves at every n at once\n";
        bool written = std::fputs(text.c_str(), curves.file) >= 0;
        for (std::size_t i = 0; written && i < points.size(); ++i) {
            text = real_text(points[i].x) + ' ' + real_text(band.mean[i]) + ' ' +
                   real_text(band.low[i]) + ' ' + real_text(band.high[i]) + '\n';
            written = std::fputs(text.c_str(), curves.file) >= 0;
        }
        if (!written || !platform::keep_draft(curves)) {
            tell("Failed to write output file.");
            return failure;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::start();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}
