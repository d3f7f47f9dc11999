// What TSan leaves out in every test program. Only teardown and GLib's own locking are
// excused; races in our own code, with neither of these in a stack, are still reported.
// - Task threads are detached: after signalling their end they still run the library's thread
//   exit code, which locks a mutex of the library's own that a static destructor removes at
//   process exit.
// - GLib's locks (GMutex) are futexes that TSan does not see, so it takes memory that one
//   thread hands to GLib and another frees under such a lock for a race: the window thread's
//   idle source that a worker added (every event posted from a worker wakes the window thread
//   so), removed by the window thread at exit.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:pthread_mutex_destroy\n"
           "race:libglib-2.0.so\n";
}
#endif
