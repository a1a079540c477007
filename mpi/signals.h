// The signals a job with a checkpoint answers: SIGUSR1 asks for a checkpoint
// now, SIGTERM (what a batch scheduler sends ahead of a time limit, and when
// it cancels or requeues a job) for one before the job ends.
#pragma once

namespace rsexp::signals {

// Catches both on this process (every rank), so that neither ends it at once.
void catch_them();
// True once SIGTERM came.
bool ending();
// True if SIGUSR1 came since the last call.
bool asked();
// Ends this process by SIGTERM, as it would have ended without catching it.
[[noreturn]] void end();

}  // namespace rsexp::signals
