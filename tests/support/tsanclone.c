// Linked into the test executables of a ThreadSanitizer tree only.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs
// in the parent's memory until it execs. ThreadSanitizer's own clone treats
// every child as a fork and resets its state in the child, which with
// CLONE_VM is the parent's state: the run aborts ("CHECK failed:
// tsan_rtl.cpp"). This clone, which takes the place of the sanitizer's,
// hands the call on to the sanitizer without CLONE_VM, so the child gets a
// copy of the memory as after fork(). The parent still waits (CLONE_VFORK)
// until the child has exec'd or died, and the child reports through its
// pipe as before: nothing the child does reaches the parent's memory.

#define _GNU_SOURCE
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

// The sanitizer's clone, under the name its runtime gives it.
int __interceptor_clone(int (*fn)(void *), void *stack, int flags, void *arg, int *parentTid,
                        void *tls, pid_t *childTid);

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    // The optional arguments are there only as far as the flags ask for one
    // of them (parent tid, tls, child tid, in that order).
    const int wantsChildTid = CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID;
    const int wantsTls = CLONE_SETTLS | wantsChildTid;
    const int wantsParentTid = CLONE_PARENT_SETTID | CLONE_PIDFD | wantsTls;
    int *parentTid = NULL;
    void *tls = NULL;
    pid_t *childTid = NULL;
    va_list rest;
    va_start(rest, arg);
    if (flags & wantsParentTid)
        parentTid = va_arg(rest, int *);
    if (flags & wantsTls)
        tls = va_arg(rest, void *);
    if (flags & wantsChildTid)
        childTid = va_arg(rest, pid_t *);
    va_end(rest);
    return __interceptor_clone(fn, stack, flags & ~CLONE_VM, arg, parentTid, tls, childTid);
}
