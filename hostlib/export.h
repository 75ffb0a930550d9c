// How the stand-in libraries export their C functions (SDMPUT, SDMGET and
// the qmx calls).
#ifndef HOSTLIB_EXPORT_H_
#define HOSTLIB_EXPORT_H_

#if defined(_WIN32)
#define HOSTLIB_EXPORT __declspec(dllexport)
#else
#define HOSTLIB_EXPORT __attribute__((visibility("default")))
#endif

#endif  // HOSTLIB_EXPORT_H_
