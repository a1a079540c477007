/*
 * The handler only sets a flag for each signal; ordinary code polls them, and end() finally
 * delivers the SIGTERM that was held off.
 */
#include "signals.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>

namespace rsexp::signals {

namespace {

volatile std::sig_atomic_t term = 0;
volatile std::sig_atomic_t usr1 = 0;

extern "C" void rsexp_mpi_signal_noted(int sig)
{
    if (sig == SIGTERM) term = 1;
    if (sig == SIGUSR1) usr1 = 1;
}

}  // namespace

void catch_them()
{
    struct sigaction action {};
    action.sa_handler = rsexp_mpi_signal_noted;
    sigemptyset(&action.sa_mask);
    // Reads and writes go on where a signal came, as without the handler.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
}

bool ending() { return term != 0; }

// Reading clears the flag, so several SIGUSR1 between two calls count as one.
bool asked()
{
    const bool was = usr1 != 0;
    usr1 = 0;
    return was;
}

void end()
{
    std::signal(SIGTERM, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // A blocked SIGTERM would stay pending, and raise() would return.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(SIGTERM);
    // Reached only if raise() returns: status 128 + 15 = 143.
    std::_Exit(128 + SIGTERM);
}

}  // namespace rsexp::signals
