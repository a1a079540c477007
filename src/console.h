// The console: standard output. Nothing the program does depends on whether a
// console write succeeds (a closed pipe must not stop a run), so nothing here
// reports failure.
#pragma once

#include <string_view>

namespace rsexp {

// One line, ended by the platform's line break, flushed.
void say(std::string_view line);

// Raw bytes, flushed (the progress dots).
void show(std::string_view bytes);

}  // namespace rsexp
