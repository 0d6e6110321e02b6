// What the core is compiled for, as string literals: the machine, its
// system, its pointers and the C++ runtime of the standard library.
//
// One table for the two places that must agree on it: the build script
// preprocesses a probe that prints these before it compiles anything, and
// the core carries them in its mark (sulnor_abi.h), which the build script
// reads in a core that another build compiled. "unknown" where no name
// applies; the build script compares only what it knows.

#ifndef SULNOR_ANNOTATE_HOST_MACHINE_H_
#define SULNOR_ANNOTATE_HOST_MACHINE_H_

// Only macros make string literals that adjacent literals can join.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)

// The architecture, as Rust's `target_arch` names it.
#if defined(__x86_64__) || defined(_M_X64)
#define SULNOR_MACHINE_ARCH "x86_64"
#elif defined(__i386__) || defined(_M_IX86)
#define SULNOR_MACHINE_ARCH "x86"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define SULNOR_MACHINE_ARCH "aarch64"
#elif defined(__arm__) || defined(_M_ARM)
#define SULNOR_MACHINE_ARCH "arm"
#elif defined(__riscv) && __riscv_xlen == 64
#define SULNOR_MACHINE_ARCH "riscv64"
#elif defined(__powerpc64__)
#define SULNOR_MACHINE_ARCH "powerpc64"
#elif defined(__s390x__)
#define SULNOR_MACHINE_ARCH "s390x"
#elif defined(__loongarch64)
#define SULNOR_MACHINE_ARCH "loongarch64"
#elif defined(__wasm32__)
#define SULNOR_MACHINE_ARCH "wasm32"
#else
#define SULNOR_MACHINE_ARCH "unknown"
#endif

// The system, as Rust's `target_os` names it.
#if defined(__ANDROID__)
#define SULNOR_MACHINE_OS "android"
#elif defined(__linux__)
#define SULNOR_MACHINE_OS "linux"
#elif defined(_WIN32)
#define SULNOR_MACHINE_OS "windows"
#elif defined(__APPLE__)
#define SULNOR_MACHINE_OS "macos"
#elif defined(__FreeBSD__)
#define SULNOR_MACHINE_OS "freebsd"
#elif defined(__NetBSD__)
#define SULNOR_MACHINE_OS "netbsd"
#elif defined(__OpenBSD__)
#define SULNOR_MACHINE_OS "openbsd"
#else
#define SULNOR_MACHINE_OS "unknown"
#endif

// The width of a pointer in bits, as Rust's `target_pointer_width` says it.
#if __SIZEOF_POINTER__ == 8 || defined(_WIN64)
#define SULNOR_MACHINE_POINTER_BITS "64"
#elif __SIZEOF_POINTER__ == 4 || defined(_WIN32)
#define SULNOR_MACHINE_POINTER_BITS "32"
#else
#define SULNOR_MACHINE_POINTER_BITS "unknown"
#endif

// The C++ runtime that the standard library's headers need: "none" without
// C++20's <version>, which names the library that provides it.
#if __has_include(<version>)
#include <version>
#if defined(_LIBCPP_VERSION)
#define SULNOR_MACHINE_RUNTIME "libc++"
#elif defined(__GLIBCXX__)
#define SULNOR_MACHINE_RUNTIME "libstdc++"
#elif defined(_MSVC_STL_VERSION)
#define SULNOR_MACHINE_RUNTIME "msvc"
#else
#define SULNOR_MACHINE_RUNTIME "unknown"
#endif
#else
#define SULNOR_MACHINE_RUNTIME "none"
#endif

// NOLINTEND(cppcoreguidelines-macro-usage)

#endif  // SULNOR_ANNOTATE_HOST_MACHINE_H_
