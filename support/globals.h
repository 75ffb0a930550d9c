// Work to do when the library is unloaded, before its global log and
// exception instances are destroyed: jobs a host left open release their
// files here.
#ifndef SUPPORT_GLOBALS_H_
#define SUPPORT_GLOBALS_H_

namespace pd {

using UnloadHook = void (*)();
// Registers hook once; hooks run in the reverse order of registration.
void RegisterUnloadHook(UnloadHook hook);

}  // namespace pd

#endif  // SUPPORT_GLOBALS_H_
