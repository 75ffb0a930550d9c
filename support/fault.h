// Fault injection for tests: makes a chosen call of the platform seam fail
// with a chosen error, so that the failure paths of the filter run under
// test. Compiled in only when PALMDOC_FAULT_INJECTION is defined (the test
// builds); the filter a host ships has none of it.
//
// A program arms a fault with Arm; a program that cannot (the tool, which
// loads the filter) sets the environment variable PALMDOC_TEST_FAULT to
// "OPERATION:N:ERROR", for example "write:3:28" (the third write fails with
// ENOSPC) or "size:1:0" (the first size or position asked for is 5 GiB).
// An ERROR of -N raises signal N at that call instead ("write:3:-15": the
// program is sent SIGTERM at its third write), to end a program there.
// When PALMDOC_TEST_FAULT_FIRED names a file, the fault makes that file as
// it fires, so that a test can tell a run that reached it.
#ifndef SUPPORT_FAULT_H_
#define SUPPORT_FAULT_H_

namespace pd::fault {

// kSync and kReadBack are the tool's own (its outputs flushed to disk, then
// their folders; a database it wrote read back before it is named).
enum class Op {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kRename,
  kAlloc,
  kSize,
  kClose,
  kSync,
  kReadBack,
  kCount
};

// From now on, the nth call of op (1: the next one) fails with error; a
// kSize fault reports a size (or position) of 5 GiB instead; a kClose
// fault closes the file all the same, as a system whose close fails does. One fault is
// armed at a time; it fires once.
void Arm(Op op, int nth, int error);
void Disarm();
// Whether the armed fault fired since it was armed.
bool Fired();

// For the platform seam: counts a call of op and answers true when this one
// is to fail (the system's error number is then set to the fault's error).
bool Hit(Op op);

// Facilities a system may lack, whose fallbacks a test forces for a whole
// run: files without a name (the tool then writes under a private name) and
// the process's links to its descriptors, /proc/self/fd (the filter then
// keeps its temporaries' names). PALMDOC_TEST_FALLBACK lists them by name,
// "nameless" and "links", separated by commas.
enum class Facility { kNamelessFiles, kDescriptorLinks };
// Whether a test has taken the facility away.
bool Refused(Facility facility);

}  // namespace pd::fault

#if defined(PALMDOC_FAULT_INJECTION)
#define PALMDOC_FAULT(op) ::pd::fault::Hit(::pd::fault::Op::op)
#define PALMDOC_REFUSED(facility) ::pd::fault::Refused(::pd::fault::Facility::facility)
#else
#define PALMDOC_FAULT(op) false
#define PALMDOC_REFUSED(facility) false
#endif

#endif  // SUPPORT_FAULT_H_
