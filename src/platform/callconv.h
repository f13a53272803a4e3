// The calling convention of the library's exported functions: the standard
// Windows convention (arguments on the stack, removed by the callee) in the
// 32-bit DLL; the platform's own convention elsewhere.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define MORV_STDCALL __attribute__((stdcall))
#else
#define MORV_STDCALL
#endif
