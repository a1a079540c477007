#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "console.h"
#include "platform.h"

namespace rsexp::platform {

void start()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed descriptor 0, 1 or 2 would be the first one the next open
    // hands out: the report would then be written through standard output,
    // dots and all. Each is opened on the null device instead (open takes
    // the lowest free number, so they fill in order).
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// The processors this process may run on: on Linux its CPU affinity (a job
// pinned to some cores, taskset, a container's cpuset); other systems (macOS
// among them) keep no such set, and every hardware thread counts.
unsigned processors()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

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
// shell is never wanted. The pause is for a console window opened for the
// run, where both standard input and standard output are the terminal: there,
// wait for one key press with the terminal in non-canonical, no-echo mode.
// Otherwise do not wait at all: with output redirected (`rsexp a b > log`) the
// prompt would land in the file and the run would hang with no sign of life,
// and with input redirected there is no key to wait for.
void pause()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
        return;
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

namespace {

bool same(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool same_file(std::FILE* file, const char* name)
{
    struct stat open {}, named {};
    if (fstat(fileno(file), &open) != 0 || stat(name, &named) != 0) return false;
    return same(open, named);
}

bool console_is_file()
{
    struct stat st {};
    return fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void note(int sig) { caught = sig; }

}  // namespace

void catch_interrupts()
{
    struct sigaction act {};
    act.sa_handler = note;
    sigemptyset(&act.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &act, nullptr);
}

int interrupted() { return caught; }

bool console_is(std::FILE* file)
{
    struct stat out {}, open {};
    return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) &&
           fstat(fileno(file), &open) == 0 && same(out, open);
}

Opened open_report(const char* name, std::FILE* series, std::FILE*& report)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return errno == ENOMEM ? Opened::no_memory : Opened::failed;
    const auto give_up = [fd](Opened why) {
        close(fd);
        return why;
    };
    struct stat st {}, other {};
    if (fstat(fd, &st) != 0) return give_up(Opened::failed);
    if (fstat(fileno(series), &other) == 0 && same(st, other)) return give_up(Opened::same_file);
    if (S_ISREG(st.st_mode) && fstat(STDOUT_FILENO, &other) == 0 && same(st, other))
        return give_up(Opened::same_file);
    // Another run writing this report holds it; this one leaves it alone.
    // A file system without locks gives another error: carry on without.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return give_up(Opened::failed);
    if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) return give_up(Opened::failed);
    report = fdopen(fd, "w");
    if (report == nullptr) return give_up(errno == ENOMEM ? Opened::no_memory : Opened::failed);
    return Opened::ok;
}

namespace {

// The file at `name` after every link, as an absolute name; empty if there
// is none.
std::string resolved(const char* name)
{
    char* real = realpath(name, nullptr);
    if (real == nullptr) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// The permissions a file created with 0666 gets under this process's umask.
mode_t created_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

Opened open_draft(const char* name, std::FILE* series, Draft& draft)
{
    draft = Draft{};
    struct stat st {}, other {};
    const bool exists = stat(name, &st) == 0;
    if (!exists) {
        // A link that leads nowhere: a rename would replace the link itself.
        struct stat link {};
        if (errno != ENOENT || lstat(name, &link) == 0) return Opened::failed;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // Opened without O_CREAT or O_TRUNC: it is there and stays what it is.
        const int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return errno == ENOMEM ? Opened::no_memory : Opened::failed;
        // A regular file here is one swapped in since the look above:
        // rather fail than write into it in place.
        Opened why = Opened::ok;
        if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode))
            why = Opened::failed;
        else if (fstat(fileno(series), &other) == 0 && same(st, other))
            why = Opened::same_file;
        if (why != Opened::ok) {
            close(fd);
            return why;
        }
        draft.file = fdopen(fd, "w");
        if (draft.file == nullptr) {
            close(fd);
            return errno == ENOMEM ? Opened::no_memory : Opened::failed;
        }
        return Opened::ok;
    }
    if (exists) {
        if (fstat(fileno(series), &other) == 0 && same(st, other)) return Opened::same_file;
        if (fstat(STDOUT_FILENO, &other) == 0 && S_ISREG(other.st_mode) && same(st, other))
            return Opened::same_file;
        draft.target = resolved(name);
        if (draft.target.empty()) return Opened::failed;
    } else {
        draft.target = name;
    }
    draft.temporary = draft.target + ".XXXXXX";
    const int fd = mkstemp(draft.temporary.data());
    if (fd < 0) {
        const int why = errno;
        draft = Draft{};
        return why == ENOMEM ? Opened::no_memory : Opened::failed;
    }
    struct stat made {};
    // The replacement keeps the permissions of the file it replaces, or gets
    // those of a new file (mkstemp makes it private).
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || fstat(fd, &made) != 0 ||
        fchmod(fd, exists ? (st.st_mode & 07777) : created_mode()) != 0) {
        unlink(draft.temporary.c_str());
        close(fd);
        draft = Draft{};
        return Opened::failed;
    }
    draft.volume = static_cast<std::uint64_t>(made.st_dev);
    draft.index = static_cast<std::uint64_t>(made.st_ino);
    draft.file = fdopen(fd, "w");
    if (draft.file == nullptr) {
        const int why = errno;
        unlink(draft.temporary.c_str());
        close(fd);
        draft = Draft{};
        return why == ENOMEM ? Opened::no_memory : Opened::failed;
    }
    return Opened::ok;
}

void drop_draft(Draft& draft)
{
    if (draft.file == nullptr) return;
    if (!draft.temporary.empty()) {
        // Compared while the file is still open, so its inode cannot have
        // been given to another file in the meantime.
        struct stat named {};
        if (lstat(draft.temporary.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
            static_cast<std::uint64_t>(named.st_dev) == draft.volume &&
            static_cast<std::uint64_t>(named.st_ino) == draft.index)
            unlink(draft.temporary.c_str());
    }
    std::fclose(draft.file);
    draft.file = nullptr;
}

bool keep_draft(Draft& draft)
{
    if (draft.file == nullptr) return false;
    if (draft.temporary.empty()) {
        const bool closed = std::fclose(draft.file) == 0;
        draft.file = nullptr;
        return closed;
    }
    // On disk before the rename, so that a crash cannot leave the name on
    // an empty file.
    if (std::fflush(draft.file) != 0 || std::ferror(draft.file) != 0 ||
        fsync(fileno(draft.file)) != 0) {
        drop_draft(draft);
        return false;
    }
    if (rename(draft.temporary.c_str(), draft.target.c_str()) != 0) {
        drop_draft(draft);
        return false;
    }
    draft.temporary.clear();
    const bool closed = std::fclose(draft.file) == 0;
    draft.file = nullptr;
    return closed;
}

}  // namespace rsexp::platform
