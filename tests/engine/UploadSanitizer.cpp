// Task threads are detached: after signalling their end they still run the library's thread
// exit code, which locks a mutex of the library's own that a static destructor removes at
// process exit. Only that teardown is excused.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:pthread_mutex_destroy\n";
}
