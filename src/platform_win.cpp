// File identities by FileIdInfo need the Windows 8 declarations; the call
// fails harmlessly on older systems.
#define _WIN32_WINNT 0x0602
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

// Asks the MinGW runtime to expand * and ? in the arguments before main runs
// (`rsexp *.txt` with one match is one argument), as Windows users expect of a
// console program. The runtime leaves it off unless the program defines this.
extern "C" {
int _dowildcard = -1;
}

namespace rsexp::platform {

// Windows has no signal for a closed pipe or a file-size limit, and a failed
// console write just returns an error, which the console ignores. A standard
// handle missing at start-up leaves its descriptor 0, 1 or 2 marked open by
// the C runtime, with writes to it failing, so no file opened later can take
// its number. Standard output goes to binary mode: in text mode the runtime
// translates the dots byte by byte (5 GB of them at N = 100,000), and the
// console writes its CR LF itself (line_break); so does standard error,
// where the companion tools write their messages.
void start()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

unsigned processors() { return std::max(1u, std::thread::hardware_concurrency()); }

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

HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// The identity of a file as Windows 8 and later report it. Wine gives the
// handles it makes for inherited standard streams no other identity and no
// volume (serial 0), so there an unknown volume matches any.
bool same_id(HANDLE one, HANDLE other)
{
    FILE_ID_INFO a {}, b {};
    if (!GetFileInformationByHandleEx(one, FileIdInfo, &a, sizeof a) ||
        !GetFileInformationByHandleEx(other, FileIdInfo, &b, sizeof b))
        return false;
    const FILE_ID_128 none {};
    return std::memcmp(&a.FileId, &b.FileId, sizeof a.FileId) == 0 &&
           std::memcmp(&a.FileId, &none, sizeof none) != 0 &&
           (a.VolumeSerialNumber == b.VolumeSerialNumber || a.VolumeSerialNumber == 0 ||
            b.VolumeSerialNumber == 0);
}

// Same volume and file index: the same file however it is spelled (letter
// case, / or \, relative or absolute, 8.3 short name, hard link). Some network
// file systems give every file the index 0; there the final paths decide,
// compared without regard to letter case as Windows does.
bool same(HANDLE one, HANDLE other)
{
    BY_HANDLE_FILE_INFORMATION a {}, b {};
    if (one == INVALID_HANDLE_VALUE || other == INVALID_HANDLE_VALUE) return false;
    if (!GetFileInformationByHandle(one, &a) || !GetFileInformationByHandle(other, &b))
        return same_id(one, other);
    bool equal = a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                 a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    if (equal && a.nFileIndexHigh == 0 && a.nFileIndexLow == 0) {
        const std::string p = final_path(one), q = final_path(other);
        equal = !p.empty() && lstrcmpiA(p.c_str(), q.c_str()) == 0;
    }
    return equal;
}

// Whether `name` is the file behind `handle`, looked at without reading or
// writing it and without disturbing anyone who has it open.
bool names(HANDLE handle, const char* name)
{
    const HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool equal = same(handle, named);
    CloseHandle(named);
    return equal;
}

}  // namespace

bool same_file(std::FILE* file, const char* name) { return names(handle_of(file), name); }

bool console_is_file() { return GetFileType(handle_of(stdout)) == FILE_TYPE_DISK; }

bool console_is(std::FILE* file) { return console_is_file() && same(handle_of(stdout), handle_of(file)); }

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

namespace {

volatile LONG caught = 0;

// Runs on a thread of its own that Windows starts for the event; TRUE keeps
// the process alive.
BOOL WINAPI note(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&caught, SIGINT);
    return TRUE;
}

}  // namespace

void catch_interrupts() { SetConsoleCtrlHandler(note, TRUE); }

int interrupted() { return static_cast<int>(InterlockedCompareExchange(&caught, 0, 0)); }

Opened open_report(const char* name, std::FILE* series, std::FILE*& report)
{
    // Others may read the report while this run writes it, but not write:
    // a second run gets a sharing violation and leaves the file alone.
    const HANDLE file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (why == ERROR_NOT_ENOUGH_MEMORY || why == ERROR_OUTOFMEMORY) return Opened::no_memory;
        // The console's own file is open for writing, so it is refused the
        // same way; say why.
        if (why == ERROR_SHARING_VIOLATION && console_is_file() && same_file(stdout, name))
            return Opened::same_file;
        return Opened::failed;
    }
    const auto give_up = [file](Opened why) {
        CloseHandle(file);
        return why;
    };
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    if (same(file, handle_of(series)) || (disk && console_is_file() && same(file, handle_of(stdout))))
        return give_up(Opened::same_file);
    if (disk && !SetEndOfFile(file)) return give_up(Opened::failed);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
    if (fd < 0) return give_up(Opened::no_memory);
    report = _fdopen(fd, "w");
    if (report == nullptr) {
        _close(fd);  // closes the handle too
        return Opened::no_memory;
    }
    return Opened::ok;
}

namespace {

// Marks the file open by `handle` for deletion when it is closed, or takes
// the mark back: this very file, whatever bears its name by then. The handle
// needs DELETE access.
bool delete_on_close(HANDLE handle, bool gone = true)
{
    FILE_DISPOSITION_INFO info{static_cast<BOOLEAN>(gone)};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

// Gives the file open by `handle` the full name `target`, replacing the file
// that bears it (as MoveFileEx does): this very file is moved, not whatever
// has come to bear its own name since. The handle needs DELETE access.
bool rename_to(HANDLE handle, const std::string& target)
{
    // Back to the code page that the ...A calls read the name in.
    const UINT page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = MultiByteToWideChar(page, 0, target.c_str(), -1, nullptr, 0);
    if (length <= 1) return false;
    const std::size_t bytes =
        sizeof(FILE_RENAME_INFO) + static_cast<std::size_t>(length) * sizeof(WCHAR);
    std::vector<std::uint64_t> buffer((bytes + 7) / 8);  // zeroed and aligned
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength =
        static_cast<DWORD>(static_cast<std::size_t>(length - 1) * sizeof(WCHAR));
    if (MultiByteToWideChar(page, 0, target.c_str(), -1, info->FileName, length) != length)
        return false;
    return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(bytes)) != 0;
}

// The full name of `name` (drive, folder and all); empty if there is none.
std::string full_name(const char* name)
{
    const DWORD size = GetFullPathNameA(name, 0, nullptr, nullptr);
    if (size == 0) return {};
    std::string full(size, '\0');
    const DWORD got = GetFullPathNameA(name, size, full.data(), nullptr);
    if (got == 0 || got >= size) return {};
    full.resize(got);
    return full;
}

}  // namespace

Opened open_draft(const char* name, std::FILE* series, Draft& draft)
{
    draft = Draft{};
    // A device (NUL, CON, COM1: Windows gives them a full name under \\.\)
    // or any name given under \\.\ is written straight: nothing is made,
    // replaced or removed there.
    std::string full = full_name(name);
    if (full.empty()) return Opened::failed;
    if (full.rfind("\\\\.\\", 0) == 0) return open_report(name, series, draft.file);
    // A look at what the name is now, without reading, writing or sharing
    // anything away from others.
    const HANDLE look = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (look != INVALID_HANDLE_VALUE) {
        const bool disk = GetFileType(look) == FILE_TYPE_DISK;
        const bool refused = same(look, handle_of(series)) ||
                             (disk && console_is_file() && same(look, handle_of(stdout)));
        // A folder or a read-only file cannot be replaced: said now rather
        // than after the work.
        BY_HANDLE_FILE_INFORMATION about {};
        const DWORD unreplaceable = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
        const bool stays = disk && GetFileInformationByHandle(look, &about) &&
                           (about.dwFileAttributes & unreplaceable) != 0;
        // The file behind any link: the one replaced, the link kept.
        const std::string behind = disk ? final_path(look) : std::string();
        CloseHandle(look);
        if (refused) return Opened::same_file;
        // A pipe or a device by another name is written straight too; the
        // report's own opening empties only a file on disk.
        if (!disk) return open_report(name, series, draft.file);
        if (stays) return Opened::failed;
        if (!behind.empty()) full = behind;
    } else if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) {
        // Something is there that cannot be opened, such as a link to
        // nowhere: a rename would replace it.
        return Opened::failed;
    }
    draft.target = full;
    // DELETE access lets the file be renamed and removed by its handle.
    HANDLE file = INVALID_HANDLE_VALUE;
    const unsigned salt = static_cast<unsigned>(GetCurrentProcessId()) ^
                          static_cast<unsigned>(GetTickCount64());
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", salt + attempt * 2654435761u);
        draft.temporary = full + suffix;
        file = CreateFileA(draft.temporary.c_str(), GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        draft = Draft{};
        return why == ERROR_NOT_ENOUGH_MEMORY || why == ERROR_OUTOFMEMORY ? Opened::no_memory
                                                                         : Opened::failed;
    }
    // Marked for deletion from the start: a process ended without cleaning
    // up (its console window closed, Task Manager) leaves no temporary
    // either, since Windows closes its handles. keep_draft takes the mark back.
    if (!delete_on_close(file)) {
        CloseHandle(file);
        draft = Draft{};
        return Opened::failed;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(file);
        draft = Draft{};
        return Opened::no_memory;
    }
    draft.file = _fdopen(fd, "w");
    if (draft.file == nullptr) {
        _close(fd);  // closes the handle too
        draft = Draft{};
        return Opened::no_memory;
    }
    return Opened::ok;
}

void drop_draft(Draft& draft)
{
    if (draft.file == nullptr) return;
    if (!draft.temporary.empty()) delete_on_close(handle_of(draft.file));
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
    // an empty file; the mark taken back first, or the name would go with
    // the file when it is closed. Renamed while still open, by its handle,
    // so that a failure leaves it to be removed the same way.
    const HANDLE handle = handle_of(draft.file);
    if (std::fflush(draft.file) != 0 || std::ferror(draft.file) != 0 || !FlushFileBuffers(handle) ||
        !delete_on_close(handle, false) || !rename_to(handle, draft.target)) {
        drop_draft(draft);
        return false;
    }
    draft.temporary.clear();
    const bool closed = std::fclose(draft.file) == 0;
    draft.file = nullptr;
    return closed;
}

}  // namespace rsexp::platform
