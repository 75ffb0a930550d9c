// What the stand-in libraries export.
#ifndef HOSTLIB_EXPORT_H_
#define HOSTLIB_EXPORT_H_

#if defined(_WIN32)
#define HOSTLIB_EXPORT __declspec(dllexport)
#else
#define HOSTLIB_EXPORT __attribute__((visibility("default")))
#endif


// C++ names of the stand-ins: the Windows DLL exports all its symbols.
#if defined(_WIN32)
#define HOSTLIB_CXX_EXPORT
#else
#define HOSTLIB_CXX_EXPORT __attribute__((visibility("default")))
#endif

#endif  // HOSTLIB_EXPORT_H_
