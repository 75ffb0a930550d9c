#include "support/fault.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pd::fault {
namespace {

struct Armed {
  bool on = false;
  Op op = Op::kOpen;
  int remaining = 0;  // calls of op still to come before the failing one
  int error = 0;
  bool fired = false;
};
Armed gArmed;
bool gEnvironmentRead = false;

// "open:2:13" and the like, from PALMDOC_TEST_FAULT.
void ReadEnvironment() {
  gEnvironmentRead = true;
  const char *spec = std::getenv("PALMDOC_TEST_FAULT");
  if (spec == nullptr || *spec == '\0') return;
  static const struct {
    const char *name;
    Op op;
  } kNames[] = {{"open", Op::kOpen},        {"read", Op::kRead},     {"write", Op::kWrite},
                {"seek", Op::kSeek},        {"rename", Op::kRename}, {"alloc", Op::kAlloc},
                {"size", Op::kSize},        {"close", Op::kClose},   {"sync", Op::kSync},
                {"readback", Op::kReadBack}};
  const char *colon = std::strchr(spec, ':');
  if (colon == nullptr) return;
  for (const auto &n : kNames) {
    if (std::strncmp(spec, n.name, static_cast<size_t>(colon - spec)) != 0 ||
        std::strlen(n.name) != static_cast<size_t>(colon - spec))
      continue;
    char *end = nullptr;
    long nth = std::strtol(colon + 1, &end, 10);
    long error = *end == ':' ? std::strtol(end + 1, nullptr, 10) : 0;
    if (nth > 0) Arm(n.op, static_cast<int>(nth), static_cast<int>(error));
  }
}

}  // namespace

void Arm(Op op, int nth, int error) {
  gEnvironmentRead = true;  // an armed fault replaces the environment's
  gArmed = Armed{true, op, nth - 1, error, false};
}

void Disarm() { gArmed.on = false; }

bool Fired() { return gArmed.fired; }

bool Hit(Op op) {
  if (!gEnvironmentRead) ReadEnvironment();
  if (!gArmed.on || gArmed.op != op) return false;
  if (gArmed.remaining-- > 0) return false;
  gArmed.on = false;
  gArmed.fired = true;
  // A program run by a test says so by making the file this names.
  if (const char *marker = std::getenv("PALMDOC_TEST_FAULT_FIRED"); marker && *marker) {
    if (FILE *f = std::fopen(marker, "w")) std::fclose(f);
  }
  if (gArmed.error < 0) std::raise(-gArmed.error);
  errno = gArmed.error;
  return true;
}

bool Refused(Facility facility) {
  const char *list = std::getenv("PALMDOC_TEST_FALLBACK");
  if (list == nullptr) return false;
  const char *name = facility == Facility::kNamelessFiles ? "nameless" : "links";
  size_t length = std::strlen(name);
  for (const char *p = list; *p != '\0';) {
    const char *end = std::strchr(p, ',');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == length && std::strncmp(p, name, n) == 0) return true;
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}

}  // namespace pd::fault
