// What the stand-in libraries export.
#ifndef HOSTLIB_EXPORT_H_
#define HOSTLIB_EXPORT_H_

#if defined(_WIN32)
#define HOSTLIB_EXPORT __declspec(dllexport)
#else
#define HOSTLIB_EXPORT __attribute__((visibility("default")))
#endif

// The document-model stand-in's C++ side, for hosts and tests.
#if defined(_WIN32) && defined(QMSDM_BUILD)
#define HOSTLIB_CXX_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define HOSTLIB_CXX_EXPORT __declspec(dllimport)
#else
#define HOSTLIB_CXX_EXPORT __attribute__((visibility("default")))
#endif

#endif  // HOSTLIB_EXPORT_H_
