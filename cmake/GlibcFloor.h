// Included into every ARM compile (cmake/BullseyeCross.cmake). glibc 2.29
// gave pow, log, exp, exp2 and log2 new symbol versions (the same functions
// without the old error-handling modes); code built with a newer C library
// binds to those and then does not load on an older one. These bind the
// versions every ARM glibc has carried since its port, which behave the same.
// The C++ library is told the same: the cross compiler's libstdc++ was
// configured against glibc 2.31 and would make timed waits on the monotonic
// clock call pthread_cond_clockwait and pthread_mutex_clocklock (glibc 2.30);
// without them it waits on the system clock and checks the monotonic one.
#pragma once
#if defined(__aarch64__)
#define VESK_GLIBC_BASE_VERSION "GLIBC_2.17"
#elif defined(__arm__)
#define VESK_GLIBC_BASE_VERSION "GLIBC_2.4"
#endif
#ifdef VESK_GLIBC_BASE_VERSION
__asm__(".symver pow,pow@" VESK_GLIBC_BASE_VERSION);
__asm__(".symver log,log@" VESK_GLIBC_BASE_VERSION);
__asm__(".symver exp,exp@" VESK_GLIBC_BASE_VERSION);
__asm__(".symver exp2,exp2@" VESK_GLIBC_BASE_VERSION);
__asm__(".symver log2,log2@" VESK_GLIBC_BASE_VERSION);
#undef VESK_GLIBC_BASE_VERSION
#if defined(__cplusplus)
#include <bits/c++config.h>
#undef _GLIBCXX_USE_PTHREAD_COND_CLOCKWAIT
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
#endif
#endif
