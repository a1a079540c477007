#include <windows.h>

#include <io.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform.h"

// Asks the MinGW runtime to expand * and ? in the arguments before main runs,
// as the Windows C runtime of the original program did.
extern "C" {
int _dowildcard = -1;
}

namespace rsexp::platform {

void start() {}

std::int64_t now_ms() { return static_cast<std::int64_t>(GetTickCount64()); }

void pause() { std::system("PAUSE"); }

bool is_directory(std::FILE* file)
{
    struct _stat64 st {};
    return _fstat64(_fileno(file), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

// Same volume and file index: the same file however it is spelled (letter
// case, / or \, relative or absolute, hard link).
bool same_file(std::FILE* file, const char* name)
{
    BY_HANDLE_FILE_INFORMATION a {}, b {};
    const HANDLE open = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (open == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(open, &a)) return false;
    const HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(named, &b) != 0;
    CloseHandle(named);
    return got && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace rsexp::platform
