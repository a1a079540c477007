/*
 * Writes bytes to standard output by length, without format parsing, and flushes on every call so
 * that output appears promptly.
 */
#include "console.h"

#include <cstdio>

#include "platform.h"

namespace rsexp {

void say(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fwrite(platform::line_break.data(), 1, platform::line_break.size(), stdout);
    std::fflush(stdout);
}

void show(std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace rsexp
