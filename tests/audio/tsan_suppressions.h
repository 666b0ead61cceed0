// Included once per test program. OpenAL Soft is not built with ThreadSanitizer: the
// sanitizer sees its plain copies between its own threads but not the atomics that
// order them, and reports races inside OpenAL that are not there. Only reports whose
// stacks run through OpenAL itself are silenced; the library's own code is checked.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libopenal.so\n"; }
#endif
