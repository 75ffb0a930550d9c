// The failure exit of a side. FilterFail ends the command in progress at
// once and makes that side's entry point answer code; nothing is cleaned up
// on the way (the close command releases what the job holds). It is a C++
// exception of its own type, never a ZrException, and only the entry point
// of its side catches it.
#ifndef ENTRY_FILTER_FAIL_H_
#define ENTRY_FILTER_FAIL_H_

#include <cstdint>

namespace pd {

struct FilterFailure {
  int16_t code;
};

// Each side's entry point catches the failures raised during its own call,
// so the failure need not say which side raised it.
[[noreturn]] inline void FilterFail(int16_t code) { throw FilterFailure{code}; }

}  // namespace pd

#endif  // ENTRY_FILTER_FAIL_H_
