// Guards for internal wiring only (a missing buffer, a null owner, a row out of range): a wiring
// fault aborts the test and sanitizer builds, so a mis-wired module fails a test rather than
// staying quietly silent, and returns quietly in a release build. Outside input is never refused
// through these: it is checked and refused where it is read.
//
//   KOVRA_ASSERT_RETURN(buffer != nullptr);        // in a function returning void
//   KOVRA_ASSERT_RETURN(row < rowCount, false);    // the value to return otherwise
#pragma once

#if defined(KOVRA_ASSERTS_ABORT)
#include <cstdio>
#include <cstdlib>
#define KOVRA_ASSERT_RETURN(cond, ...)                                                             \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: wiring fault: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
#else
#define KOVRA_ASSERT_RETURN(cond, ...)                                                             \
    do {                                                                                           \
        if (!(cond))                                                                               \
            return __VA_ARGS__;                                                                    \
    } while (0)
#endif
