#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "console.h"
#include "platform.h"

namespace rsexp::platform {

void start() { std::signal(SIGPIPE, SIG_IGN); }

std::int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

termios saved;

// Puts the terminal back before an interrupted pause ends the process.
extern "C" void restore_and_reraise(int sig)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

// There is no command interpreter with a PAUSE command here, and starting a
// shell is never wanted: on a terminal, wait for one key press with the
// terminal in non-canonical, no-echo mode; otherwise do not wait at all.
void pause()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    show("Press any key to continue . . . ");
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction act {};
    act.sa_handler = restore_and_reraise;
    sigemptyset(&act.sa_mask);
    struct sigaction old[4];
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &act, &old[i]);

    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &old[i], nullptr);
    say("");
}

bool is_directory(std::FILE* file)
{
    struct stat st {};
    return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(std::FILE* file, const char* name)
{
    struct stat open {}, named {};
    if (fstat(fileno(file), &open) != 0 || stat(name, &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace rsexp::platform
