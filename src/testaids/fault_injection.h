// A test aid: faults put between the program and the host at the one place where host files
// are changed (the host-call table of host_calls.h: open with create or for writing, write,
// truncate, flush, close of a writable file, link, rename, delete, make directory). A library
// of its own, zapok_faults, that the tests and the test build zapok_faulty link; zapok does not.
// The calls are counted from 1 once faults are armed; the fault hits the call numbered `at`:
//   kill      the process is killed (SIGKILL) instead of the call;
//   powercut  every write not yet flushed (fsync) is lost, then the process is killed;
//   shutdown  the host file system is shut down without flushing its log (ext4's shutdown
//             ioctl, a real power cut of that file system), then the process is killed;
//   enospc    the call fails as on a full disk (status 61) and changes nothing;
//   eio       the call fails as on a failing device (status 57) and changes nothing;
//   slow      every call from `at` on first waits `at` milliseconds (a slow disk);
//   count     no fault; at exit the number of calls is written to standard error.
// A plan may also break every commit on purpose, so that a test shows that it catches it: the
// journal's bytes never reach its file, or no flush reaches the disk.
// Nothing is armed unless a test or, in zapok_faulty, the ZAPOK_FAULT variable (`kind:at`, e.g.
// kill:17) asks.
#pragma once

#include <string>

namespace platform {

enum class FaultKind { Count, Kill, PowerCut, Shutdown, DiskFull, IoError, Slow };

enum class BrokenCommit {
    None,
    NoJournal,  // a write to ZAPOK.JNL reports success and writes nothing
    NoFlush,    // a flush of a file or a directory reports success and flushes nothing
};

struct FaultPlan {
    FaultKind kind = FaultKind::Count;
    long at = 0;  // the call that the fault hits, from 1; for Slow the delay in milliseconds
    BrokenCommit broken = BrokenCommit::None;
};

// Arms `plan` and starts counting from 0. While a PowerCut plan is armed, the bytes of every
// file changed since its last flush are kept aside so that the cut can put them back.
void ArmFaults(FaultPlan plan);
// Disarms: the host calls go straight to the host again. Forgets what was kept aside.
void DisarmFaults();
// The number of calls that change files since ArmFaults.
long ChangingCalls();

// "kill:17" and the like into a plan; false with `error` for a value of another form.
bool ParseFaultPlan(const std::string& text, FaultPlan& plan, std::string& error);
// Arms the plan of the ZAPOK_FAULT variable, when it is set. False with `error` when its value
// is not of the form above.
bool ArmFaultsFromEnvironment(std::string& error);

}  // namespace platform
