// SPDX-License-Identifier: MIT
#include "allocation_failure_injector.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/velk_platform.h"

#if defined(__SANITIZE_ADDRESS__)
// Makes a chosen allocation or platform call fail, so that tests can drive each error path in
// turn. The executable's own definitions of operator new, the platform functions and, without
// AddressSanitizer, malloc and its relatives take the place of the usual ones. They ask nextFails
// whether to fail and otherwise forward to the next definition. A test calls arm, runs the code
// and calls disarm for the tally; the shared state links these steps.
#define VELK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_TEST_ASAN 1
#endif
#endif

// AddressSanitizer owns malloc and its relatives; everywhere else they are
// replaced here and forward to the C library's own allocator.
#if !defined(VELK_TEST_ASAN)
#define VELK_TEST_REPLACE_MALLOC 1
extern "C" {
// The C library's own entry points are needed because calling malloc from its replacement would
// call the replacement again.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}
#endif

namespace allocfail {

namespace {

// Plain data, constant-initialized: allocations come before any constructor
// of this file runs.
struct State {
    bool armed;
    Target target;
    Mode mode;
    // Counting starts at 1, so failAt 1 fails the first counted call.
    long failAt;
    long counted;
    long failed;
    // A counter, not a flag, because shelters nest: a forwarded platform call may log, and leaving
    // the inner shelter must not end the outer one.
    int sheltered;            // > 0 inside a platform function or the syslog capture
    bool platformCallFailed;  // the last platform call was failed here
    bool waitingForSignal;    // PlatformCallsAfterTheStore before the first signal
};

State state = {};
// A pointer needs no constructor, so it is valid during the earliest allocations; the vector is
// created at the first failed platform call and then reused.
std::vector<std::string>* failedCalls = nullptr;

// Inside, nothing is counted and nothing fails.
class Shelter {
public:
    Shelter() { ++state.sheltered; }
    ~Shelter() { --state.sheltered; }
    Shelter(const Shelter&) = delete;
    Shelter& operator=(const Shelter&) = delete;
};

// Allocations count only when they are the target, and platform calls only under the two platform
// targets, so one run never mixes both kinds.
bool counts(Target target)
{
    if (target == Target::Allocations) {
        return state.target == Target::Allocations;
    }
    return state.target == Target::PlatformCalls ||
           (state.target == Target::PlatformCallsAfterTheStore && !state.waitingForSignal);
}

bool nextFails(Target target)
{
    if (!state.armed || state.sheltered > 0 || !counts(target)) {
        return false;
    }
    ++state.counted;
    // With failAt 3, ThatAndEveryLater fails calls 3, 4, 5 and so on; otherwise only call 3 fails.
    const bool fails = state.counted == state.failAt ||
                       (state.mode == Mode::ThatAndEveryLater && state.counted > state.failAt);
    state.failed += fails ? 1 : 0;
    return fails;
}

void* rawAllocate(size_t size)
{
#if defined(VELK_TEST_REPLACE_MALLOC)
    // Going past the replaced malloc keeps one operator new from being counted twice. Zero becomes
    // one byte because operator new must not return null on success, while malloc(0) may.
    return __libc_malloc(size == 0 ? 1 : size);
#else
    return std::malloc(size == 0 ? 1 : size);
#endif
}

void* rawAllocateAligned(size_t size, std::align_val_t alignment)
{
    void* pointer = nullptr;
    const size_t bytes = size == 0 ? 1 : size;
    // posix_memalign refuses alignments below the size of a pointer, so with 8-byte pointers a
    // request for 4 is raised to 8.
    const size_t align = static_cast<size_t>(alignment) < sizeof(void*)
                             ? sizeof(void*)
                             : static_cast<size_t>(alignment);
    return posix_memalign(&pointer, align, bytes) == 0 ? pointer : nullptr;
}

void* allocateOrThrow(size_t size)
{
    // An injected failure and real exhaustion both arrive here as null and leave as the same
    // exception.
    void* pointer = nextFails(Target::Allocations) ? nullptr : rawAllocate(size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void* allocateOrNull(size_t size) noexcept
{
    return nextFails(Target::Allocations) ? nullptr : rawAllocate(size);
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment)
{
    void* pointer = nextFails(Target::Allocations) ? nullptr : rawAllocateAligned(size, alignment);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void* allocateAlignedOrNull(size_t size, std::align_val_t alignment) noexcept
{
    return nextFails(Target::Allocations) ? nullptr : rawAllocateAligned(size, alignment);
}

// The definition that this executable's own one stands in front of: the
// recording fake's or the stand-in's platform function, the syslog capture.
template <typename Function>
Function nextDefinition(const char* name)
{
    // The lookup runs on a function's first call, possibly while armed, so it must not use up a
    // count.
    Shelter shelter;  // dlsym may allocate
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        fprintf(stderr, "allocation failure injector: no %s to forward to\n", name);
        abort();
    }
    return reinterpret_cast<Function>(symbol);
}

// Counts a platform call as one allocation; true when it is to fail.
bool platformCallFails(const char* function, const char* argument)
{
    // Letting a call through clears the flag, so a later DORVUErrGet no longer reports an earlier
    // injected failure.
    if (!nextFails(Target::PlatformCalls)) {
        state.platformCallFailed = false;
        return false;
    }
    state.platformCallFailed = true;
    Shelter shelter;
    if (failedCalls == nullptr) {
        failedCalls = new std::vector<std::string>();
    }
    // An entry reads like "VELKShareGet photo"; with a null argument it is the function name
    // followed by a space.
    failedCalls->push_back(std::string(function) + " " + (argument != nullptr ? argument : ""));
    return true;
}

// A platform call that was let through.
class Forwarded : public Shelter {
public:
    // The base's counter goes up first and comes down when the object leaves scope, so the
    // forwarded call in a return statement is covered too.
    Forwarded() { state.platformCallFailed = false; }
};

}  // namespace

void arm(Target target, long failAt, Mode mode)
{
    if (failedCalls != nullptr) {
        failedCalls->clear();
    }
    state.target = target;
    state.mode = mode;
    state.failAt = failAt;
    state.counted = 0;
    state.failed = 0;
    state.platformCallFailed = false;
    // For this target, calls are ignored until DORVUProcSignalByPidFile is first called.
    state.waitingForSignal = target == Target::PlatformCallsAfterTheStore;
    // Set last, so that nothing is counted against half-prepared settings.
    state.armed = true;
}

Tally disarm()
{
    // Must come first: copying the names into the tally allocates, and that must neither count nor
    // fail.
    state.armed = false;
    Tally tally;
    tally.counted = state.counted;
    tally.failed = state.failed;
    if (failedCalls != nullptr) {
        tally.failedCalls = *failedCalls;
    }
    return tally;
}

bool underAddressSanitizer()
{
#if defined(VELK_TEST_ASAN)
    return true;
#else
    return false;
#endif
}

// When this is false, memory failures reach only code that uses operator new; direct malloc calls
// are left alone.
bool mallocReplaced()
{
#if defined(VELK_TEST_REPLACE_MALLOC)
    return true;
#else
    return false;
#endif
}

}  // namespace allocfail

// ---- The global allocation functions -----------------------------------

void* operator new(size_t size)
{
    return allocfail::allocateOrThrow(size);
}
void* operator new[](size_t size)
{
    return allocfail::allocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocfail::allocateOrNull(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocfail::allocateOrNull(size);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return allocfail::allocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocfail::allocateAlignedOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocfail::allocateAlignedOrNull(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocfail::allocateAlignedOrNull(size, alignment);
}

// All the delete forms can use free, because every operator new here takes its memory from the
// malloc family or posix_memalign.
void operator delete(void* pointer) noexcept
{
    free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    free(pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    free(pointer);
}
void operator delete[](void* pointer, size_t) noexcept
{
    free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    free(pointer);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept
{
    free(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept
{
    free(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    free(pointer);
}

#if defined(VELK_TEST_REPLACE_MALLOC)
extern "C" {

void* malloc(size_t size) noexcept
{
    if (allocfail::nextFails(allocfail::Target::Allocations)) {
        // Callers of malloc may look at errno, so an injected failure sets it as a real one would.
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    if (allocfail::nextFails(allocfail::Target::Allocations)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept
{
    // A size of zero may mean release, so it is passed on uncounted. A failed call returns before
    // touching the block, which stays valid for the caller as realloc promises.
    if (size != 0 && allocfail::nextFails(allocfail::Target::Allocations)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(pointer, size);
}

}  // extern "C"
#endif

// ---- The platform functions and the syslog capture ---------------------

extern "C" {

int VELKShareGet(const char* name, ShareRecord** record)
{
    // Looked up once, on the first call; decltype keeps the pointer's type in step with the
    // declared function.
    static const auto next = allocfail::nextDefinition<decltype(&VELKShareGet)>("VELKShareGet");
    // An injected failure returns before the real function runs, so the caller's record pointer
    // keeps its value.
    if (allocfail::platformCallFails("VELKShareGet", name)) {
        return -1;
    }
    allocfail::Forwarded forwarded;
    return next(name, record);
}

void VELKShareFree(ShareRecord* record)
{
    static const auto next = allocfail::nextDefinition<decltype(&VELKShareFree)>("VELKShareFree");
    // Freeing cannot report failure, so it is never counted; it still clears the flag like other
    // forwarded calls.
    allocfail::Forwarded forwarded;
    next(record);
}

int VELKShareSet(const char* name, ShareRecord* record, int flags)
{
    static const auto next = allocfail::nextDefinition<decltype(&VELKShareSet)>("VELKShareSet");
    if (allocfail::platformCallFails("VELKShareSet", name)) {
        return -1;
    }
    allocfail::Forwarded forwarded;
    return next(name, record, flags);
}

ShareDB* VELKShareDBOpen(void)
{
    static const auto next =
        allocfail::nextDefinition<decltype(&VELKShareDBOpen)>("VELKShareDBOpen");
    if (allocfail::platformCallFails("VELKShareDBOpen", nullptr)) {
        return nullptr;
    }
    allocfail::Forwarded forwarded;
    return next();
}

int VELKShareDBCursorGet(ShareDB* db, ShareRecord** record)
{
    static const auto next =
        allocfail::nextDefinition<decltype(&VELKShareDBCursorGet)>("VELKShareDBCursorGet");
    // Never failed here; a non-zero result also marks the end of a walk.
    allocfail::Forwarded forwarded;
    return next(db, record);
}

void VELKShareDBClose(ShareDB* db)
{
    static const auto next =
        allocfail::nextDefinition<decltype(&VELKShareDBClose)>("VELKShareDBClose");
    allocfail::Forwarded forwarded;
    next(db);
}

int VELKShareBinPathGet(const char* location, char* binPath, int size)
{
    static const auto next =
        allocfail::nextDefinition<decltype(&VELKShareBinPathGet)>("VELKShareBinPathGet");
    allocfail::Forwarded forwarded;
    return next(location, binPath, size);
}

int DORVUExec(const char* path, const char* arg1, const char* arg2, const char* arg3,
              const char* arg4)
{
    static const auto next = allocfail::nextDefinition<decltype(&DORVUExec)>("DORVUExec");
    allocfail::Forwarded forwarded;
    return next(path, arg1, arg2, arg3, arg4);
}

int DORVUErrGet(void)
{
    static const auto next = allocfail::nextDefinition<decltype(&DORVUErrGet)>("DORVUErrGet");
    // The real function never ran for an injected failure, so its code would belong to some
    // earlier call. ENOMEM is reported until another platform call is let through.
    if (allocfail::state.platformCallFailed) {
        return ENOMEM;
    }
    allocfail::Shelter shelter;
    return next();
}

int DORVUProcSignalByPidFile(const char* pidFile, int signal)
{
    static const auto next =
        allocfail::nextDefinition<decltype(&DORVUProcSignalByPidFile)>("DORVUProcSignalByPidFile");
    // The signal itself is not counted: with failAt 1, the first countable platform call after it
    // fails.
    allocfail::state.waitingForSignal = false;
    allocfail::Forwarded forwarded;
    return next(pidFile, signal);
}

// The library logs through the test support's capture, which allocates.
void vsyslog(int priority, const char* format, va_list args)
{
    using Vsyslog = void (*)(int, const char*, va_list);
    static const auto next = allocfail::nextDefinition<Vsyslog>("vsyslog");
    // A plain Shelter leaves platformCallFailed alone, so logging between a failed call and
    // DORVUErrGet does not lose the ENOMEM.
    allocfail::Shelter shelter;
    next(priority, format, args);
}

void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Passing through vsyslog gives this entry the same shelter and capture.
    vsyslog(priority, format, args);
    va_end(args);
}

// The C library's fortified headers turn syslog calls into this name; the extra integer is their
// checking flag and is dropped.
void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsyslog(priority, format, args);
    va_end(args);
}

void __vsyslog_chk(int priority, int, const char* format, va_list args)
{
    vsyslog(priority, format, args);
}

}  // extern "C"
