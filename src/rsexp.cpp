// rsexp: estimates the Hurst exponent H of a series by rescaled-range
// analysis over every window of every length.
//
//   rsexp inputfilename (outputfilename)
//
// The run, top to bottom: check the arguments, settle the report's name, read
// the series, then time the analysis and the report, and pause before exit.

#include "fp_contract.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "analysis.h"
#include "console.h"
#include "dots.h"
#include "numtext.h"
#include "platform.h"
#include "report.h"
#include "run.h"
#include "series.h"

using namespace rsexp;

std::vector<Plot> rsexp::graph;

namespace {

constexpr int failure = -1;

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

int write_failed()
{
    say("Failed to write output file.");
    return failure;
}

int out_of_memory()
{
    say("Problem with memory allocation.");
    return failure;
}

int not_distinct()
{
    say("Filenames must be distinct.");
    return failure;
}

}  // namespace

// Whatever runs out of memory, wherever in the run, ends here as the one
// message for it.
int rsexp::run(int argc, char** argv, const Compute& compute) try
{
    if (argc != 2 && argc != 3) {
        say("Usage: rsexp inputfilename (outputfilename)");
        return 0;
    }
    const char* input_name = argv[1];
    if (argc == 3 && std::strcmp(argv[1], argv[2]) == 0) return not_distinct();
    std::string report_name;
    try {
        report_name = argc == 2 ? std::string(input_name) + "-rsexp" : std::string(argv[2]);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }

    File input(std::fopen(input_name, "r"));
    if (!input && errno == ENOMEM) return out_of_memory();
    if (!input || platform::is_directory(input.get())) {
        say("Failed to open input file.");
        return failure;
    }
    // Two different names for the series file (./data.txt, a link, another
    // spelling) would let the report truncate the series, and a report or a
    // series that is also the console's file would have the dots written
    // into it. This early look spares reading a series in vain; opening the
    // report checks again on the file itself.
    if (platform::same_file(input.get(), report_name.c_str()) || platform::console_is(input.get()) ||
        (platform::console_is_file() && platform::same_file(stdout, report_name.c_str()))) {
        return not_distinct();
    }

    std::vector<double> series;
    switch (read_series(input.get(), series)) {
    case ReadResult::ok:
        break;
    case ReadResult::no_memory:
        return out_of_memory();
    case ReadResult::read_error:
        say("Failed to open input file.");
        return failure;
    }
    const auto n = static_cast<std::int64_t>(series.size());
    if (n < 4) {
        say("Number of data points: " + integer_text(n));
        say("The calculation requires at least 4 data points.");
        return 0;
    }

    const std::int64_t start = platform::now_ms();
    // The series file stays open until the report has been checked against it.
    std::FILE* opened = nullptr;
    switch (platform::open_report(report_name.c_str(), input.get(), opened)) {
    case platform::Opened::ok:
        break;
    case platform::Opened::same_file:
        return not_distinct();
    case platform::Opened::no_memory:
        return out_of_memory();
    case platform::Opened::failed:
        say("Failed to open output file.");
        return failure;
    }
    File report(opened);
    input.reset();
    if (!write_count(report.get(), n)) return write_failed();

    Dots dots(n, show, platform::line_break);
    if (!compute(series, graph, [&](std::uint64_t done) { dots.advance(done); }))
        return out_of_memory();
    if (!write_table(report.get(), graph)) return write_failed();
    if (!write_h(report.get(), slope(graph))) return write_failed();
    say("Finished!");

    const double seconds = static_cast<double>(platform::now_ms() - start) / 1000.0;
    say("Time taken: " + real_text(seconds) + " seconds");
    if (!write_time(report.get(), seconds)) return write_failed();
    if (std::fclose(report.release()) != 0) return write_failed();
    return 0;
} catch (const std::bad_alloc&) {
    return out_of_memory();
}

// The MPI program brings its own main and computes the curve over its ranks.
#ifndef RSEXP_OTHER_MAIN
int main(int argc, char** argv)
{
    platform::start();
    const int status = run(argc, argv, [](const std::vector<double>& series, std::vector<Plot>& out,
                                          const Tick& tick) {
        return curve(series, out, platform::processors(), tick);
    });
    platform::pause();
    return status;
}
#endif
