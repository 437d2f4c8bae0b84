// OpenAL Soft's mixer thread takes the buffers and source state the main thread hands it
// through atomics inside the library, which ThreadSanitizer does not instrument, so those
// hand-overs read as races. Reports with a frame in the library are left out; the engine's
// own accesses are still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libopenal.so\n";
}
