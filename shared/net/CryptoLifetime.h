// OpenSSL's process-wide state, kept for the whole life of the process.
//
// By default OpenSSL frees its process-wide state from an exit handler
// (atexit) that it registers when it is first used. A thread that used
// libcrypto frees its own thread-local state only after it has ended for
// everyone else: QThread::wait() and a thread pool's waitForDone() return
// before the system runs a thread's thread-local destructors, and threads of
// a pool, Qt's network threads and its TLS backend's are not ours to wait
// for at all. Such a clean-up running while the exit handler frees the
// state it uses corrupted the heap as a process ended.
//
// So the process sets OpenSSL up without that exit handler
// (OPENSSL_INIT_NO_ATEXIT) before anything else uses OpenSSL: nothing of
// OpenSSL's is freed as the process ends, a thread's late clean-up always
// finds what it needs, and the system takes the memory back with the
// process. OpenSSL is never cleaned up explicitly either (OPENSSL_cleanup()
// would bring the same race back), as its documentation allows: the option
// only moves the clean-up to the application, which leaves it to the end
// of the process.
#pragma once

namespace cryptolifetime {

// Sets up OpenSSL without its clean-up at the end. Has its effect only as
// the process's first use of OpenSSL: called first in main(), before the
// application object exists and before any thread starts. False when
// OpenSSL cannot be set up (it was cleaned up already).
bool keepToTheEnd();

// Whether OpenSSL's process-wide state has been freed: after OpenSSL's own
// clean-up (at the process's end where keepToTheEnd() came too late), it
// cannot be set up again.
bool cleanedUp();

} // namespace cryptolifetime
