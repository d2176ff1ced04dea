// The sanitizers' settings in the sanitizer builds, linked into every program
// of such a build (CMakeLists.txt): a report ends the program at once with a
// failing status, so that no report goes by in a process that a test, a
// script or a user starts, whatever its caller looks at. Settings in
// TSAN_OPTIONS, ASAN_OPTIONS, LSAN_OPTIONS or UBSAN_OPTIONS still override these.

extern "C" {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer otherwise prints a race and carries on, and fails the
// program only if it reaches a normal exit.
__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "halt_on_error=1:exitcode=66:second_deadlock_stack=1";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// Leaks are looked for at exit and fail the program with status 23.
__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=1:exitcode=1";
}
__attribute__((visibility("default"), used)) const char* __lsan_default_options() { return "exitcode=23"; }
// Every report ends the program (it is compiled without recovery) with its stack.
__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}
#endif
}
