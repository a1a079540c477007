#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform.h"

// Asks the MinGW runtime to expand * and ? in the arguments before main runs
// (`rsexp *.txt` with one match is one argument), as Windows users expect of a
// console program. The runtime leaves it off unless the program defines this.
extern "C" {
int _dowildcard = -1;
}

namespace rsexp::platform {

// Nothing to set up: Windows has no signal for a closed pipe, a failed console
// write just returns an error, which the console ignores.
void start() {}

std::int64_t now_ms() { return static_cast<std::int64_t>(GetTickCount64()); }

// The command interpreter's own PAUSE, prompt and all.
void pause() { std::system("PAUSE"); }

bool is_directory(std::FILE* file)
{
    struct _stat64 st {};
    return _fstat64(_fileno(file), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

namespace {

// The path a handle was finally opened by, drive and all; empty if unknown.
std::string final_path(HANDLE handle)
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD got = GetFinalPathNameByHandleA(handle, path.data(), size, 0);
        if (got == 0) return {};
        if (got < size) {
            path.resize(got);
            return path;
        }
        path.resize(got);  // `got` is the size needed, terminator included
    }
}

}  // namespace

// Same volume and file index: the same file however it is spelled (letter
// case, / or \, relative or absolute, 8.3 short name, hard link). Some network
// file systems give every file the index 0; there the final paths decide,
// compared without regard to letter case as Windows does.
bool same_file(std::FILE* file, const char* name)
{
    BY_HANDLE_FILE_INFORMATION a {}, b {};
    const HANDLE open = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (open == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(open, &a)) return false;
    const HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    bool same = GetFileInformationByHandle(named, &b) != 0 &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    if (same && a.nFileIndexHigh == 0 && a.nFileIndexLow == 0) {
        const std::string p = final_path(open), q = final_path(named);
        same = !p.empty() && lstrcmpiA(p.c_str(), q.c_str()) == 0;
    }
    CloseHandle(named);
    return same;
}

}  // namespace rsexp::platform
