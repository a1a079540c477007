// rsexp-baseline: is a series' H more than noise? It compares the series'
// H with the H of shuffled copies of the same values, in which the order,
// and so the memory, is gone (or, shuffled in blocks, only the order within
// a block is left).
//
//   rsexp-baseline [--count K] [--block B] [--seed S] [--curves FILE] SERIES
//
// The run: read the options and the series as rsexp reads it, compute the
// series' H and the copies' H, print where H falls among them. The text goes
// to standard output; messages, the usage line and the progress line go to
// standard error.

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
#include "baseline.h"
#include "console.h"
#include "numtext.h"
#include "platform.h"
#include "series.h"

using namespace rsexp;

namespace {

constexpr int failure = -1;
constexpr int bad_usage = 2;
constexpr int fewest_copies = 10;
constexpr int most_copies = 1000000;

constexpr std::string_view usage =
    "Usage: rsexp-baseline [--count K] [--block B] [--seed S] [--curves FILE] SERIES";

void tell(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fwrite(platform::line_break.data(), 1, platform::line_break.size(), stderr);
    std::fflush(stderr);
}

int refuse(const std::string& why)
{
    tell("rsexp-baseline: " + why);
    tell(usage);
    return bad_usage;
}

int out_of_memory()
{
    tell("Problem with memory allocation.");
    return failure;
}

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

struct Options {
    Shuffles shuffles;
    const char* curves = nullptr;
    const char* series = nullptr;
};

// A whole number written in plain decimal digits, at most `most`. Leading
// zeros are digits like any other; the bound is checked digit by digit, so
// no length cap is needed to keep the value from wrapping.
std::optional<std::uint64_t> whole(std::string_view text, std::uint64_t most)
{
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (most - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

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
        } else if (name == "--block") {
            // The quarter of N is checked once the series is read.
            constexpr auto longest = std::numeric_limits<std::int32_t>::max();
            const auto b = whole(value, longest);
            if (!b || *b < 1)
                return "--block must be a whole number from 1 to " + std::to_string(longest) +
                       ", not " + std::string(value);
            options.shuffles.block = static_cast<std::int64_t>(*b);
        } else {
            const auto s = whole(value, std::numeric_limits<std::uint64_t>::max());
            if (!s)
                return "--seed must be a whole number from 0 to 18446744073709551615, not " +
                       std::string(value);
            options.shuffles.seed = *s;
        }
    }
    if (options.series == nullptr) return std::string("no series file given");
    return std::nullopt;
}

// A single line on standard error, written over and over while the work
// goes on, when standard error is a terminal; cleared at the end.
class Progress {
public:
    explicit Progress(double total) : total_(total), on_(platform::is_terminal(stderr)) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { clear(); }

    void show(double done, int copies)
    {
        if (!on_) return;
        const std::int64_t now = platform::now_ms();
        if (shown_ && now - last_ < 100) return;
        char line[96];
        std::snprintf(line, sizeof line, "\rrsexp-baseline: %3d %% (%d copies done)",
                      percent(done, total_), copies);
        std::fputs(line, stderr);
        std::fflush(stderr);
        width_ = std::strlen(line) - 1;
        last_ = now;
        shown_ = true;
    }

    void clear()
    {
        if (!shown_) return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stderr);
        shown_ = false;
    }

private:
    double total_;
    bool on_;
    bool shown_ = false;
    std::int64_t last_ = 0;
    std::size_t width_ = 0;
};

// What H's place among the copies' says, in a sentence.
std::string verdict(const Standing& s, std::int64_t block)
{
    const std::string how = block == 1 ? "the same values in random order"
                                       : "the same values shuffled in blocks of " +
                                             integer_text(block);
    const std::string longer = block == 1 ? "" : " longer than " + integer_text(block) + " values";
    if (s.p <= 0.05)
        return "H is higher than " + how + " give: the series shows memory" + longer +
               " (persistence).";
    if (s.below)
        return "H is lower than " + how + " give: the series shows anti-persistence" + longer + ".";
    return "H is within what " + how + " give: it does not show memory" + longer + ".";
}

int run(int argc, char** argv)
{
    Options options;
    if (const auto wrong = parse(argc, argv, options)) {
        if (*wrong == "help") {
            say(usage);
            say("Compares the series' H with the H of K copies of its values shuffled in blocks of");
            say("B (default K = 100, B = 1, S = 0). --curves FILE writes the copies' band of");
            say("log10(R/S) at each window length. See man rsexp-baseline.");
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
    // Every count in doubles: the windows of a million copies can pass 2^64.
    const auto windows = static_cast<double>(window_count(n));
    Progress progress(run_windows(n, shuffles.count));
    const Stop stop = [] { return platform::interrupted() != 0; };

    std::vector<Plot> points;
    Ending ending = curve(std::span<const double>(series), points, threads, stop,
                          [&](std::uint64_t done) { progress.show(static_cast<double>(done), 0); });
    std::vector<double> h;
    std::vector<double> ys;
    if (ending == Ending::done) {
        ending = baseline(series, shuffles, threads, h, curves.file ? &ys : nullptr, stop,
                          [&](double done) {
                              progress.show(windows + done, static_cast<int>(done / windows));
                          });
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
    const Standing s = standing(series_h, h);
    say("Number of data points: " + integer_text(n));
    say("H = " + real_text(series_h));
    say("Copies: " + integer_text(shuffles.count) + ", shuffled " +
        (shuffles.block == 1 ? std::string("value by value")
                             : "in blocks of " + integer_text(shuffles.block) + " values") +
        ", seed " + std::to_string(shuffles.seed));
    if (s.counted < shuffles.count) {
        say("Copies whose H is not a number, left out: " +
            integer_text(shuffles.count - s.counted));
    }
    say("Mean H of the copies = " + real_text(s.mean));
    say("Standard deviation = " + real_text(s.sd));
    say("2.5% point = " + real_text(s.low));
    say("97.5% point = " + real_text(s.high));
    if (std::isnan(series_h)) {
        say("H is not a number, so it cannot be compared with the copies.");
    } else if (s.counted == 0) {
        say("No copy has an H that is a number, so H cannot be compared with them.");
    } else {
        say("Copies with H at or above the series' H: " + integer_text(s.reach) + " of " +
            integer_text(s.counted));
        if (2 * s.ties > s.counted)
            say("Most copies tie with the series' H: its order hardly changes the curve.");
        say("p = " + real_text(s.p));
        say(verdict(s, shuffles.block));
    }

    // The text is the result: if any of it was lost (a full disk, /dev/full,
    // a closed pipe), the run failed, whatever was computed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        tell("rsexp-baseline: failed to write the results.");
        return failure;
    }

    if (curves.file != nullptr) {
        const std::vector<Band> rows = band(ys, shuffles.count);
        std::string text = "# rsexp-baseline: " + integer_text(shuffles.count) +
                           " shuffled copies, blocks of " + integer_text(shuffles.block) +
                           ", seed " + std::to_string(shuffles.seed) + "\n" +
                           "# log10(n) and the mean, 2.5% and 97.5% points of the copies' "
                           "log10(R/S)\n";
        bool written = std::fputs(text.c_str(), curves.file) >= 0;
        for (std::size_t i = 0; written && i < rows.size(); ++i) {
            text = real_text(points[i].x) + ' ' + real_text(rows[i].mean) + ' ' +
                   real_text(rows[i].low) + ' ' + real_text(rows[i].high) + '\n';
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
