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
