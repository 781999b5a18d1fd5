// Clang's thread-safety attributes: which lock guards which field, and which
// functions take, let go of or need a lock, checked by the compiler
// (-Wthread-safety in the Clang builds). Other compilers read them as
// nothing.
//
// The types that carry them are in base/threads.h: Mutex, MutexLock and
// Guarded<T>. std::mutex itself carries none in libstdc++, so code whose
// locks are to be checked uses those.
#pragma once

#if defined(__clang__)
#define MOSSBANK_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define MOSSBANK_THREAD_ATTRIBUTE(x)
#endif

// A type that is a lock (a capability).
#define CAPABILITY(name) MOSSBANK_THREAD_ATTRIBUTE(capability(name))
// A type whose objects hold a lock from their construction to their end.
#define SCOPED_CAPABILITY MOSSBANK_THREAD_ATTRIBUTE(scoped_lockable)
// The field is read and written only with the lock held.
#define GUARDED_BY(lock) MOSSBANK_THREAD_ATTRIBUTE(guarded_by(lock))
// What the pointer (or smart pointer) points to is used only with the lock held.
#define PT_GUARDED_BY(lock) MOSSBANK_THREAD_ATTRIBUTE(pt_guarded_by(lock))
// The locks are taken in this order: this one before those named.
#define ACQUIRED_BEFORE(...) MOSSBANK_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) MOSSBANK_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
// The caller holds the locks.
#define REQUIRES(...) MOSSBANK_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// The caller does not hold the locks (the function takes them).
#define EXCLUDES(...) MOSSBANK_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// The function takes the locks and returns holding them.
#define ACQUIRE(...) MOSSBANK_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
// The function lets go of the locks.
#define RELEASE(...) MOSSBANK_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// The function takes the lock when it returns `result`.
#define TRY_ACQUIRE(...) MOSSBANK_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// The function returns the lock named (a getter of a lock).
#define RETURN_CAPABILITY(lock) MOSSBANK_THREAD_ATTRIBUTE(lock_returned(lock))
// From here on the analysis takes the lock as held (the caller's word for
// what the compiler cannot follow, such as a callback run under the lock).
#define ASSERT_CAPABILITY(lock) MOSSBANK_THREAD_ATTRIBUTE(assert_capability(lock))
// The function is not checked. Each use says why.
#define NO_THREAD_SAFETY_ANALYSIS MOSSBANK_THREAD_ATTRIBUTE(no_thread_safety_analysis)
