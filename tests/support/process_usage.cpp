/*
 * Takes a snapshot of this process's descriptors, threads, resident memory and CPU time, through
 * Win32 calls on Windows and through /proc and getrusage elsewhere. Each figure is read
 * independently, so one that is unavailable does not stop the others.
 */
#include "support/process_usage.h"

#ifdef _WIN32
// windows.h first: the other two depend on it.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <sys/resource.h>

#include <fstream>
#include <string>
#endif

namespace sdk::test {

#ifdef _WIN32

namespace {

std::int64_t toMs(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // FILETIME counts units of 100 ns, 10,000 to the millisecond: 25,000,000 units give 2500 ms.
    return static_cast<std::int64_t>(value.QuadPart / 10000);
}

long countThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    long count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id is passed, so the threads
        // of others are filtered out here.
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace

ProcessUsage processUsage() {
    ProcessUsage usage;
    // Wine answers 0, which no real process has: unknown.
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0)
        usage.descriptors = static_cast<long>(handles);
    usage.threads = countThreads();
    PROCESS_MEMORY_COUNTERS memory{};
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        usage.residentKiB = static_cast<long>(memory.WorkingSetSize / 1024);
    FILETIME created, exited, kernel, user;
    // Creation and exit times are required arguments but are not used; CPU time is kernel plus
    // user time.
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        usage.cpuMs = toMs(kernel) + toMs(user);
    return usage;
}

#else

namespace {

// Pass the name with its colon, as it is matched against the start of each line. std::stol skips
// the blanks after it and stops at the unit, so "VmRSS:  5120 kB" gives 5120. A field that is not
// found gives -1.
long statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size(), name) == 0)
            return std::stol(line.substr(name.size()));
    }
    return -1;
}

long countDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    long count = 0;
    while (const dirent* entry = readdir(folder)) {
        // Leaves out "." and ".."; descriptor entries are named by number.
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(folder);
    return count - 1;  // the folder's own descriptor
}

}  // namespace

ProcessUsage processUsage() {
    ProcessUsage usage;
    usage.descriptors = countDescriptors();
    usage.threads = statusField("Threads:");
    usage.residentKiB = statusField("VmRSS:");
    rusage spent{};
    if (getrusage(RUSAGE_SELF, &spent) == 0) {
        // Seconds and microseconds are summed apart, so fractions carry over: 1.7 s user and 0.6 s
        // system give 1000 + 1300 = 2300 ms.
        usage.cpuMs = (spent.ru_utime.tv_sec + spent.ru_stime.tv_sec) * 1000LL +
                      (spent.ru_utime.tv_usec + spent.ru_stime.tv_usec) / 1000;
    }
    return usage;
}

#endif

}  // namespace sdk::test
