// The DLL's entry point reports success for every reason and does nothing
// else: the library's global objects are made before it sees the process
// attach and destroyed after it has seen the process detach.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
