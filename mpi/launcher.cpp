#include "launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rsexp::launcher {

namespace {

// mpirun's options that change what reaches its output (each rank's lines
// tagged or time-stamped, XML, files of their own); mpirun hands them to the
// ranks it starts. With any of them the copy is mpirun's to make.
bool output_transformed()
{
    for (const char* name : {"OMPI_MCA_orte_tag_output", "OMPI_MCA_orte_timestamp_output",
                             "OMPI_MCA_orte_xml_output", "OMPI_MCA_orte_output_filename"}) {
        const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread yet
        if (value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0 &&
            std::strcmp(value, "false") != 0)
            return true;
    }
    return false;
}

std::string slurp(const std::string& path)
{
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return text;
    char piece[256];
    for (std::size_t got = 0; (got = std::fread(piece, 1, sizeof piece, f)) > 0;) text.append(piece, got);
    std::fclose(f);
    return text;
}

bool is_mpirun(pid_t parent)
{
    std::string name = slurp("/proc/" + std::to_string(parent) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name == "mpirun" || name == "mpiexec" || name == "orterun";
}

// The status flags and offset of the parent's descriptor `fd`, from its
// fdinfo.
bool flags_and_offset(pid_t parent, int fd, int& flags, off_t& offset)
{
    const std::string info =
        slurp("/proc/" + std::to_string(parent) + "/fdinfo/" + std::to_string(fd));
    const std::size_t pos = info.find("pos:");
    const std::size_t fl = info.find("flags:");
    if (pos == std::string::npos || fl == std::string::npos) return false;
    offset = static_cast<off_t>(std::strtoll(info.c_str() + pos + 4, nullptr, 10));
    flags = static_cast<int>(std::strtol(info.c_str() + fl + 6, nullptr, 8));
    return true;
}

// True when the parent also reads the pipe `target` through a descriptor:
// one of its own pipes, not an output it was given.
bool parent_reads(pid_t parent, const struct stat& target)
{
    const std::string fds = "/proc/" + std::to_string(parent) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) return true;
    bool reads = false;
    // Only this thread reads this directory stream.
    while (const dirent* entry = readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
        if (entry->d_name[0] == '.') continue;
        struct stat st {};
        int flags = 0;
        off_t offset = 0;
        if (stat((fds + "/" + entry->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino &&
            flags_and_offset(parent, static_cast<int>(std::strtol(entry->d_name, nullptr, 10)), flags,
                             offset) &&
            (flags & O_ACCMODE) != O_WRONLY) {
            reads = true;
            break;
        }
    }
    closedir(dir);
    return reads;
}

// What the parent's descriptor 1 must be for this process to write to it:
// an output the parent was started with, as the user gave it. A closed
// standard output lets mpirun's own descriptors take number 1: those are
// opened for reading, or closed on exec (an inherited one never is), or a
// pipe mpirun reads itself, or a new pseudo-terminal's master.
bool is_users_output(pid_t parent, const struct stat& target, int flags)
{
    if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_CLOEXEC) != 0) return false;
    if (S_ISREG(target.st_mode)) return true;
    if (S_ISCHR(target.st_mode)) return target.st_rdev != makedev(5, 2);  // not /dev/ptmx
    if (S_ISFIFO(target.st_mode)) return !parent_reads(parent, target);
    return false;  // a socket cannot be opened again, and may be mpirun's own
}

// The parent's descriptor 1 itself: the same open file, sharing its offset
// and flags. Needs the right to trace the parent, which the kernel or a
// security module may deny; -1 then.
int taken_from(pid_t parent)
{
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
    if (pidfd < 0) return -1;
    int fd = -1;
    // Still the parent once the handle is held, so the handle is the
    // parent's and not a process that took its number later.
    if (getppid() == parent) fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, 1, 0));
    close(pidfd);
    return fd;
#else
    (void)parent;
    return -1;
#endif
}

// The file the parent's descriptor 1 leads to, opened again. Without
// O_NONBLOCK, opening a pipe whose reader has gone would wait for ever.
int opened_again(const std::string& path, int flags, off_t offset, bool regular)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (flags & O_APPEND));
    if (fd < 0) return -1;
    const int now = fcntl(fd, F_GETFL);
    if (now == -1 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) == -1 ||
        (regular && (flags & O_APPEND) == 0 && lseek(fd, offset, SEEK_SET) != offset)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool take_console()
{
    // Only a process that Open MPI started, that writes through it as it is.
    if (std::getenv("OMPI_COMM_WORLD_RANK") == nullptr || output_transformed())  // NOLINT(concurrency-mt-unsafe)
        return false;
    struct stat own {};
    if (fstat(STDOUT_FILENO, &own) != 0 ||
        !(S_ISFIFO(own.st_mode) || (S_ISCHR(own.st_mode) && isatty(STDOUT_FILENO) != 0)))
        return false;
    const pid_t parent = getppid();
    if (parent <= 1 || !is_mpirun(parent)) return false;

    const std::string path = "/proc/" + std::to_string(parent) + "/fd/1";
    struct stat target {};
    int flags = 0;
    off_t offset = 0;
    if (stat(path.c_str(), &target) != 0 || !flags_and_offset(parent, 1, flags, offset) ||
        !is_users_output(parent, target, flags))
        return false;
    if (target.st_dev == own.st_dev && target.st_ino == own.st_ino) return false;

    const bool regular = S_ISREG(target.st_mode);
    int fd = -1;
    // A file's offset is shared by every process writing through the same
    // open file (`{ mpirun ...; echo done; } > log`): take that one. A pipe
    // or terminal opened again is the same pipe or terminal, in the blocking
    // mode this process writes in.
    if (regular) fd = taken_from(parent);
    if (fd < 0) fd = opened_again(path, flags, offset, regular);
    if (fd < 0) {
        // A pipe whose reader has gone is a console nobody reads: its
        // writes would fail and be ignored; the null device ignores them.
        if (!S_ISFIFO(target.st_mode) || errno != ENXIO || getppid() != parent) return false;
        fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
    } else {
        // The file mpirun writes to, while mpirun is still the parent.
        struct stat got {};
        if (fstat(fd, &got) != 0 || got.st_dev != target.st_dev || got.st_ino != target.st_ino ||
            getppid() != parent) {
            close(fd);
            return false;
        }
    }
    const bool done = dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    close(fd);
    // mpirun starts each rank in a process group of its own: on mpirun's
    // terminal, this one is in the background, and with `stty tostop` its
    // first write would stop it. Its console is the job's, in the foreground
    // with mpirun.
    if (done && isatty(STDOUT_FILENO) != 0) std::signal(SIGTTOU, SIG_IGN);
    return done;
}

}  // namespace rsexp::launcher
