#pragma once
// Programs started by a test or the demo end with the process that started
// them, however it ends (killed by a time-out included), instead of living on
// after it: a stuck probe, or the demo's `velmora` without its door.
//
// Linux: the child asks for a signal when its parent ends (PR_SET_PDEATHSIG),
// between fork and exec. Windows has no such signal: the children go into a
// job object that kills what it holds when its last handle closes, and this
// process holds the only handle until it ends.
//
// Plain C++, so the Windows platform tests use it too (tests/support/runprogram.h).

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace velmora::testing {

#ifdef _WIN32

// The job (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) of this process's children,
// made at the first call; its handle is not inherited and stays open until
// this process ends. nullptr when the system gave none.
inline HANDLE childJob() {
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (!j) return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(j);
            return HANDLE(nullptr);
        }
        return j;
    }();
    return job;
}

// Puts this process itself into the job, so that every program it starts
// from now on (and what those start) is in it and ends with this process:
// for a starter such as QProcess, which gives no hold on a child before it
// runs. False when that failed (the children then outlive this process).
inline bool endLaterChildrenWithThisProcess() {
    const HANDLE job = childJob();
    return job && AssignProcessToJobObject(job, GetCurrentProcess());
}

#else

// In a child between fork and exec: `signal` comes when the parent ends. A
// parent that ended before the request (the child then belongs to another)
// ends the child at once.
inline void endWithParent(pid_t parent, int signal = SIGKILL) {
    ::prctl(PR_SET_PDEATHSIG, signal);
    if (::getppid() != parent) ::_exit(127);
}

#endif

}  // namespace velmora::testing
