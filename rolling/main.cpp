// rsexp-rolling: H over time. The H of every window of W consecutive values
// of a series, one window every S values, each the H that rsexp reports for
// that window's values alone: where a series' memory holds and where it
// changes.
//
// The run: read the options and the series as rsexp reads it, compute the
// windows' H, write one line per window. The lines go to OUT when given,
// else to standard output; messages, the usage line and the progress line
// go to standard error.

#include <algorithm>
#include <cerrno>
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
#include "console.h"
#include "numtext.h"
#include "platform.h"
#include "progress.h"
#include "tool.h"
#include "rolling.h"
#include "series.h"

using namespace rsexp;
using namespace rsexp::tool;

namespace {

constexpr int failure = -1;
constexpr int bad_usage = 2;
constexpr std::string_view usage = "Usage: rsexp-rolling --window W [--step S] SERIES [OUT]";

// The longest step: a step past the series' end gives the first window
// only, so a larger one would say nothing more.
constexpr auto longest_step = std::numeric_limits<std::int32_t>::max();

int refuse(const std::string& why)
{
    tell("rsexp-rolling: " + why);
    tell(usage);
    return bad_usage;
}

struct Options {
    std::int64_t window = 0;  // 0: not given
    std::int64_t step = 1;
    const char* series = nullptr;
    const char* out = nullptr;
};

// Reads the command line into `options`; a message for what is wrong, or
// nothing. "--help" and "-h" come back as the message "help".
std::optional<std::string> parse(int argc, char** argv, Options& options)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_end && (arg == "--help" || arg == "-h")) return std::string("help");
        if (options_end || arg.size() < 2 || arg.substr(0, 2) != "--") {
            if (arg.size() > 1 && arg[0] == '-' && !options_end) return "unknown option " + std::string(arg);
            if (options.series == nullptr) {
                options.series = argv[i];
            } else if (options.out == nullptr) {
                options.out = argv[i];
            } else {
                return std::string("one series file and one output file at most");
            }
            continue;
        }
        if (arg == "--") {
            options_end = true;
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
        if (name != "--window" && name != "--step") return "unknown option " + std::string(name);
        if (!has_value) {
            if (i + 1 >= argc) return std::string(name) + " needs a value";
            value = argv[++i];
        }
        if (name == "--window") {
            // The series' length is checked once the series is read.
            const auto w = whole(value, std::numeric_limits<std::int64_t>::max());
            if (!w || *w < 4)
                return "--window must be a whole number from 4 to the series' length, not " +
                       std::string(value);
            options.window = static_cast<std::int64_t>(*w);
        } else {
            const auto s = whole(value, longest_step);
            if (!s || *s < 1)
                return "--step must be a whole number from 1 to " + std::to_string(longest_step) +
                       ", not " + std::string(value);
            options.step = static_cast<std::int64_t>(*s);
        }
    }
    if (options.window == 0) return std::string("no window length given (--window W)");
    if (options.series == nullptr) return std::string("no series file given");
    return std::nullopt;
}

// Writes the lines "index H", many at a time. Standard output is in binary
// mode on Windows and gets the console's line break; OUT is opened as text
// and gets '\n', which the C runtime turns into the platform's own. False
// once a write has failed, or a signal asks to stop (`stopped` then says so).
bool write_lines(std::FILE* file, std::string_view line_end, std::int64_t window,
                 std::int64_t step, const std::vector<double>& h, bool& stopped)
{
    constexpr std::size_t batch = 1 << 16;
    std::string text;
    for (std::size_t k = 0; k < h.size(); ++k) {
        const std::int64_t last = static_cast<std::int64_t>(k) * step + window;
        text += integer_text(last);
        text += ' ';
        text += real_text(h[k]);
        text += line_end;
        if (text.size() >= batch || k + 1 == h.size()) {
            if (platform::interrupted() != 0) {
                stopped = true;
                return false;
            }
            if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) return false;
            text.clear();
        }
    }
    return std::fflush(file) == 0 && std::ferror(file) == 0;
}

int run(int argc, char** argv)
{
    Options options;
    if (const auto wrong = parse(argc, argv, options)) {
        if (*wrong == "help") {
            say(usage);
            say("Gives H over time: the H of every window of W consecutive values of the");
            say("series, one window every S values (default 1), each the H that rsexp reports");
            say("for that window's values alone. One line per window: the number of its last");
            say("value (the first value is 1) and its H. The lines go to OUT when given (put");
            say("in place once complete), else to standard output.");
            say("  --window W  the window's length, from 4 to the series' length");
            say("  --step S    from one window to the next, from 1 to " +
                integer_text(longest_step));
            say("See man rsexp-rolling (in the source tree: man docs/rsexp-rolling.1).");
            return 0;
        }
        return refuse(*wrong);
    }

    File input(std::fopen(options.series, "r"));
    if (!input && errno == ENOMEM) return out_of_memory();
    if (!input || platform::is_directory(input.get())) {
        tell("Failed to open input file.");
        return failure;
    }
    // `rsexp-rolling data.txt >> data.txt` would append the lines to the
    // series: refused before anything is read or written (the message goes
    // to standard error, not into the series).
    if (options.out == nullptr && platform::console_is(input.get())) {
        tell("Filenames must be distinct.");
        return failure;
    }
    std::vector<double> series;
    Scanner::Stop stopped;
    switch (read_series(input.get(), series, {}, &stopped)) {
    case ReadResult::ok:
        break;
    case ReadResult::no_memory:
        return out_of_memory();
    case ReadResult::read_error:
        tell("Failed to open input file.");
        return failure;
    }
    // Reading stops at the first text that is not a number: the user should
    // hear where, since a header line or commas are the usual cause, and
    // that the windows are of the values before it.
    if (stopped.line != 0) {
        const std::string where = "rsexp-rolling: " + std::string(options.series) + ": ";
        if (series.empty()) {
            tell(where + stop_message(stopped, 0));
            return failure;
        }
        tell(where + stop_warning(stopped, series.size()));
    }
    const auto n = static_cast<std::int64_t>(series.size());
    if (n < 4) {
        tell("Number of data points: " + integer_text(n));
        tell("The calculation requires at least 4 data points.");
        return 0;
    }
    if (options.window > n) {
        return refuse("--window must be at most the length of the series, " + integer_text(n) +
                      " values, not " + integer_text(options.window));
    }

    // From here on a signal is noted, not fatal: the run stops and removes
    // what it made. OUT is a temporary beside the file, which replaces it
    // only once complete, so a run that fails or is stopped leaves the file
    // as it was.
    platform::catch_interrupts();
    platform::Draft out;
    struct Dropper {
        platform::Draft& draft;
        ~Dropper() { platform::drop_draft(draft); }
    } dropper{out};
    if (options.out != nullptr) {
        switch (platform::open_draft(options.out, input.get(), out)) {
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

    const std::int64_t windows = rolling_count(n, options.window, options.step);
    ProgressLine progress("rsexp-rolling", static_cast<double>(windows));
    std::vector<double> h;
    const Ending ending = rolling(series, options.window, options.step, platform::processors(), h,
                                  [] { return platform::interrupted() != 0; },
                                  [&](std::uint64_t done) {
                                      progress.show(static_cast<double>(done),
                                                    integer_text(static_cast<std::int64_t>(done)) + " windows");
                                  });
    progress.clear();
    switch (ending) {
    case Ending::done:
        break;
    case Ending::stopped:
        platform::drop_draft(out);
        tell("Stopped.");
        return 128 + platform::interrupted();
    case Ending::no_memory:
        return out_of_memory();
    case Ending::not_finite:  // the reader gives only finite values
        tell("Failed to open input file.");
        return failure;
    }

    bool halted = false;
    if (out.file != nullptr) {
        if (!write_lines(out.file, "\n", options.window, options.step, h, halted) ||
            !platform::keep_draft(out)) {
            platform::drop_draft(out);
            if (halted) {
                tell("Stopped.");
                return 128 + platform::interrupted();
            }
            tell("Failed to write output file.");
            return failure;
        }
        return 0;
    }
    // The lines are the result: if any of them was lost (a full disk,
    // /dev/full, a closed pipe), the run failed, whatever was computed.
    if (!write_lines(stdout, platform::line_break, options.window, options.step, h, halted)) {
        if (halted) {
            tell("Stopped.");
            return 128 + platform::interrupted();
        }
        tell("rsexp-rolling: failed to write the results.");
        return failure;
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
