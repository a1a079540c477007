// Writes src/calibration_table.h: for each N of a grid, the mean and the
// 2.5 % and 97.5 % points of rsexp's H over simulated fGn at each true H of
// calibration_grid(). Built with -DRSEXP_TOOLS=ON:
//
//     calibration_table [--seed S] [--copies K] [--longest N] [--threads T] FILE
//
// --copies gives every N the same K copies (a quick table) instead of the
// schedule below; --longest leaves out the N above it (default 16384; the
// schedule goes on to 32768). The table depends on the arguments alone, not
// on the thread count or the machine: the same command writes the same
// bytes, but for the last lines of the comment, which give what this run
// cost (wall and processor time, threads, processor, load).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "calibration.h"

using namespace rsexp;

namespace {

struct Step {
    std::int64_t n;
    int copies;
};

// About x sqrt(2) from one N to the next. The copies fall with N as each
// series costs about N^2 / 2 windows: the schedule to 16384 is 6.6 10^11
// windows, half of them in the last two N (a run of 40 copies at every N
// took 3.5 ns of processor time a window). The mean is good to
// 1/sqrt(copies) standard deviations of H, the 2.5 % and 97.5 % points to
// about 2.7/sqrt(copies).
const std::vector<Step> schedule = {
    {32, 2000},   {45, 2000},   {64, 2000},   {91, 2000},   {128, 2000},  {181, 2000},
    {256, 2000},  {362, 2000},  {512, 2000},  {724, 2000},  {1024, 2000}, {1448, 1000},
    {2048, 1000}, {2896, 600},  {4096, 400},  {5793, 300},  {8192, 200},  {11585, 150},
    {16384, 100}, {23170, 70},  {32768, 50}};

std::string number(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

std::string fixed_point(double x, int decimals)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, x);
    return text;
}

// The command as a shell would take it back.
std::string quoted(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_./=,:+") == std::string::npos)
        return arg;
    std::string q = "'";
    for (const char c : arg) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Where a figure does not increase along the grid, for the file's comment
// and the console: calibrate() takes such a table too, but its inverses
// are then the first or last crossing.
std::string unordered(const Calibration& c)
{
    std::string out;
    const auto check = [&](const char* name, const std::vector<double>& f) {
        for (std::size_t i = 1; i < f.size(); ++i)
            if (!(f[i] > f[i - 1]))
                out += std::string(out.empty() ? "" : ", ") + name + " at H = " +
                       fixed_point(c.grid[i - 1], 2) + ".." + fixed_point(c.grid[i], 2);
    };
    check("mean", c.mean);
    check("2.5 % point", c.low);
    check("97.5 % point", c.high);
    return out;
}

// What the run was on, where the system says (Linux's /proc).
std::string first_line_of(const char* file, const std::string& starting)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, starting.size(), starting) == 0) return line;
    return "";
}

std::string machine()
{
    std::string line = first_line_of("/proc/cpuinfo", "model name");
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return "a processor not known";
    line = line.substr(line.find_first_not_of(" \t", colon + 1));
    return line + " (" + std::to_string(std::thread::hardware_concurrency()) + " logical processors)";
}

// The 1-minute load average.
std::string load()
{
    const std::string line = first_line_of("/proc/loadavg", "");
    return line.empty() ? std::string("not known") : line.substr(0, line.find(' '));
}

void wrap(std::ostringstream& out, const std::string& text)
{
    std::istringstream words(text);
    std::string word;
    std::string line = "//";
    while (words >> word) {
        if (line.size() + 1 + word.size() > 100) {
            out << line << '\n';
            line = "//";
        }
        line += ' ' + word;
    }
    out << line << '\n';
}

void array(std::ostringstream& out, const char* name, const std::vector<double>& v)
{
    out << "     {";
    for (std::size_t i = 0; i < v.size(); ++i) out << (i == 0 ? "" : ", ") << number(v[i]);
    out << "},  // " << name << '\n';
}

int usage()
{
    std::cerr << "usage: calibration_table [--seed S] [--copies K] [--longest N] [--threads T] FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t seed = 1;
    int fixed = 0;
    std::int64_t longest = 16384;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::string file;
    std::string command = "calibration_table";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--seed" || arg == "--copies" || arg == "--longest" ||
                            arg == "--threads";
        if (valued && i + 1 >= argc) return usage();
        try {
            if (arg == "--seed")
                seed = std::stoull(argv[++i]);
            else if (arg == "--copies")
                fixed = std::stoi(argv[++i]);
            else if (arg == "--longest")
                longest = std::stoll(argv[++i]);
            else if (arg == "--threads")
                threads = static_cast<unsigned>(std::stoul(argv[++i]));
            else if (!arg.empty() && arg[0] != '-' && file.empty())
                file = arg;
            else
                return usage();
        } catch (const std::exception&) {
            return usage();
        }
        // The thread count changes nothing in the file, so the command
        // given there leaves it out.
        if (arg == "--threads") continue;
        command += ' ' + quoted(arg);
        if (valued) command += ' ' + quoted(argv[i]);
    }
    if (file.empty() || fixed < 0 || threads < 1) return usage();

    std::vector<Step> steps;
    for (const Step& s : schedule)
        if (s.n <= longest) steps.push_back({s.n, fixed > 0 ? fixed : s.copies});
    if (steps.size() < 2) return usage();

    std::ostringstream rows;
    std::string notes;
    std::uint64_t windows = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t clock_start = std::clock();
    const std::string load_start = load();
    for (const Step& s : steps) {
        const auto began = std::chrono::steady_clock::now();
        Calibration c;
        // A seed of its own for each N: the N that share a circulant's size
        // would otherwise draw the same normals, and their series would be
        // the starts of one another's.
        const Ending ending = simulate(s.n, s.copies, seed + static_cast<std::uint64_t>(s.n),
                                       threads, c, Stop{});
        if (ending != Ending::done) {
            std::cerr << "calibration_table: N = " << s.n << " could not be computed\n";
            return 1;
        }
        windows += 14 * static_cast<std::uint64_t>(s.copies) * window_count(s.n);
        const std::string bad = unordered(c);
        if (!bad.empty()) notes += " N = " + std::to_string(s.n) + ": " + bad + ".";
        rows << "    {" << s.n << ", " << s.copies << ",\n";
        array(rows, "mean", c.mean);
        array(rows, "2.5 % point", c.low);
        array(rows, "97.5 % point", c.high);
        rows << "    },\n";
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        const std::chrono::duration<double> all = std::chrono::steady_clock::now() - start;
        std::cerr << "N = " << s.n << ", " << s.copies << " copies: " << took.count() << " s ("
                  << all.count() << " s so far)" << (bad.empty() ? "" : "; not increasing: ")
                  << bad << std::endl;
    }

    std::string per;
    for (const Step& s : steps)
        per += (per.empty() ? "" : ", ") + std::to_string(s.n) + " (" + std::to_string(s.copies) + ")";
    const std::vector<double> grid = calibration_grid();
    std::ostringstream out;
    out << "// The calibration of rsexp's H on fractional Gaussian noise, read by calibration.cpp.\n"
           "// Generated by tools/calibration_table.cpp: do not edit. Made with\n//\n//     "
        << command << "\n//\n";
    wrap(out,
         "(the program built with -DRSEXP_TOOLS=ON; the same command writes this file again, with "
         "any number of threads, byte for byte but for the lines on the cost of the run at the "
         "end). For each N below and each true H of the grid, "
         "`copies` series of N values of fGn (fgn.h): series k at grid point g drawn from stream "
         "g * 2^32 + k of the seed " + std::to_string(seed) + " + N. Of each series rsexp's H, the "
         "least-squares slope of its whole curve; over the copies, the mean and the 2.5 % and "
         "97.5 % points of that H (quantile() of baseline.h).");
    out << "//\n";
    wrap(out, "N (copies at each H): " + per + ". " + std::to_string(windows) +
                  " windows in all.");
    out << "//\n";
    wrap(out,
         "The mean is good to about 1/sqrt(copies) standard deviations of H, the 2.5 % and 97.5 % "
         "points to about 2.7/sqrt(copies): 0.06 of one at 2000 copies, 0.27 at 100, so that the "
         "ends of the interval are the noisiest figures at the longest N.");
    out << "//\n";
    wrap(out, "Figures that do not increase along the grid:" + (notes.empty() ? std::string(" none.") : notes));
    out << "//\n";
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double processor = static_cast<double>(std::clock() - clock_start) / CLOCKS_PER_SEC;
    wrap(out, "Cost of this run (the lines that differ from one run of the command to the next): " +
                  fixed_point(wall.count() / 60, 1) + " min wall, " + fixed_point(processor / 60, 1) +
                  " min of processor time on " + std::to_string(threads) + " threads, " + machine() +
                  "; load average " + load_start + " at the start, " + load() + " at the end.");
    out << "\n#pragma once\n\n#include <cstdint>\n\nnamespace rsexp::calibration_table {\n\n"
        << "inline constexpr std::uint64_t seed = " << seed << ";\n\n"
        << "inline constexpr int points = " << grid.size() << ";\n\n"
        << "inline constexpr double grid[points] = {";
    for (std::size_t i = 0; i < grid.size(); ++i) out << (i == 0 ? "" : ", ") << number(grid[i]);
    out << "};\n\n"
           "struct Row {\n"
           "    std::int64_t n;\n"
           "    int copies;\n"
           "    double mean[points];\n"
           "    double low[points];\n"
           "    double high[points];\n"
           "};\n\n"
           "inline constexpr Row rows[] = {\n"
        << rows.str() << "};\n\n}  // namespace rsexp::calibration_table\n";

    std::ofstream f(file, std::ios::binary);
    f << out.str();
    f.close();
    if (!f) {
        std::cerr << "calibration_table: could not write " << file << '\n';
        return 1;
    }
    return 0;
}
