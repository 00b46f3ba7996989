// Waits for COUNT new processes of the given program name (not running
// when it starts) and prints, for each, the program that started it and its
// token, one line each as it shows:
//   explorer.exe limited
// The token is "full" (elevated), "limited" (an administrator's own, split
// token) or "default" (no split). The installer's checks ask it of the
// program that an update starts, which must run as the person, through the
// desktop's shell, not with the installer's rights. The parent is read as
// soon as the process shows, before a parent that only launches it ends.
//   pelkora-test-elevation NAME.exe COUNT SECONDS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <set>
#include <string>

namespace {

std::map<DWORD, PROCESSENTRY32W> Processes()
{
    std::map<DWORD, PROCESSENTRY32W> all;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return all;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        all[entry.th32ProcessID] = entry;
    CloseHandle(snapshot);
    return all;
}

const char *Elevation(DWORD pid)
{
    const char *kind = "unknown";
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        HANDLE token = nullptr;
        if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
            TOKEN_ELEVATION_TYPE type {};
            DWORD size = 0;
            if (GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size))
                kind = type == TokenElevationTypeFull ? "full" : type == TokenElevationTypeLimited ? "limited" : "default";
            CloseHandle(token);
        }
        CloseHandle(process);
    }
    return kind;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: pelkora-test-elevation NAME.exe COUNT SECONDS\n");
        return 2;
    }
    std::set<DWORD> before;
    for (const auto &[pid, entry] : Processes())
        if (_wcsicmp(entry.szExeFile, argv[1]) == 0)
            before.insert(pid);
    std::printf("ready\n");
    std::fflush(stdout);
    const unsigned long count = std::wcstoul(argv[2], nullptr, 10);
    const ULONGLONG deadline = GetTickCount64() + 1000ULL * std::wcstoul(argv[3], nullptr, 10);
    std::set<DWORD> seen = before;
    // Every process seen so far: a parent that only launched the program
    // may have ended by the time the program shows.
    std::map<DWORD, std::wstring> names;
    while (GetTickCount64() < deadline) {
        const auto all = Processes();
        for (const auto &[pid, entry] : all)
            names[pid] = entry.szExeFile;
        for (const auto &[pid, entry] : all) {
            if (_wcsicmp(entry.szExeFile, argv[1]) != 0 || !seen.insert(pid).second)
                continue;
            const auto parent = names.find(entry.th32ParentProcessID);
            std::printf("%ls %s\n", parent == names.end() ? L"(unseen)" : parent->second.c_str(), Elevation(pid));
            std::fflush(stdout);
            if (seen.size() - before.size() == count)
                return 0;
        }
    }
    std::fprintf(stderr, "pelkora-test-elevation: fewer than %lu new %ls\n", count, argv[1]);
    return 1;
}
