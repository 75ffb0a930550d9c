// The two exported entry points. Each call routes its command by the side's
// table and turns every failure into the 16-bit result in one place:
//  - FilterFail of this side: its code;
//  - a support-library exception that escaped: the low 16 bits of its code;
//  - memory exhaustion: -108; anything else: -50.
// No exception leaves rdrMain or wtrMain.
#include <new>

#include "entry/filespec.h"
#include "entry/filter_fail.h"
#include "entry/identify.h"
#include "entry/options.h"
#include "export/export_job.h"
#include "import/import_job.h"
#include "palmdoc/filter.h"
#include "support/codes.h"
#include "support/exception.h"

namespace pd {
namespace {

inline int16_t Low16(uint32_t status) { return static_cast<int16_t>(status & 0xFFFF); }

template <typename Route>
int16_t Guarded(Route route) {
  try {
    return route();
  } catch (const FilterFailure &failure) {
    return failure.code;
  } catch (ZrException *e) {
    return Low16(CodeOf(e));
  } catch (const std::bad_alloc &) {
    return PALMDOC_ERR_MEMORY;
  } catch (...) {
    return PALMDOC_ERR_PARAM;
  }
}

int16_t RouteImport(int16_t command, intptr_t arg1, intptr_t arg2) {
  switch (command) {
    case PALMDOC_CMD_IDENTIFY: return IdentifyFile(spec::HandleAt(arg1));
    case PALMDOC_CMD_OPEN: return Low16(ImportOpen(spec::HandleAt(arg1), 1));
    case PALMDOC_CMD_OPEN_NO_CREATE: return Low16(ImportOpen(spec::HandleAt(arg1), 0));
    case PALMDOC_CMD_CLOSE: return Low16(ImportClose(1));
    case PALMDOC_CMD_CLOSE_KEEP_OPEN: return Low16(ImportClose(0));
    case PALMDOC_CMD_CONVERT: return Low16(ImportEmitNext());
    case PALMDOC_CMD_SET_PROGRESS:
      ImportSetProgress(reinterpret_cast<PalmDocProgressProc>(arg1), arg2);
      return 0;
    default:  // 2, 7, 8, 10, 11 and unknown commands do nothing
      return 0;
  }
}

const int16_t *WordAt(intptr_t address) { return reinterpret_cast<const int16_t *>(address); }

int16_t RouteExport(int16_t command, intptr_t arg1, intptr_t arg2) {
  switch (command) {
    case PALMDOC_CMD_SET_OPTION:
      SetOption(static_cast<uint32_t>(arg1), reinterpret_cast<const uint32_t *>(arg2));
      return 0;
    case PALMDOC_CMD_SET_OPTION_EX:
      SetOptionEx(arg1, reinterpret_cast<const uint32_t *>(arg2));
      return 0;
    case PALMDOC_CMD_IDENTIFY: return ExportMakeName(spec::HandleAt(arg1));
    case PALMDOC_CMD_OPEN: return ExportOpen(spec::HandleAt(arg1), true);
    case PALMDOC_CMD_OPEN_NO_CREATE: return ExportOpen(spec::HandleAt(arg1), false);
    case PALMDOC_CMD_CONVERT: return ExportConvert(arg1);
    case PALMDOC_CMD_CLOSE: return ExportClose(WordAt(arg1), true);
    case PALMDOC_CMD_CLOSE_KEEP_OPEN: return ExportClose(WordAt(arg1), false);
    default:  // 8, 9 (the export never reports progress), 10, 11, unknown
      return 0;
  }
}

}  // namespace
}  // namespace pd

extern "C" PALMDOC_EXPORT int16_t PALMDOC_CALL rdrMain(int16_t command, intptr_t arg1,
                                                       intptr_t arg2) {
  return pd::Guarded([&] { return pd::RouteImport(command, arg1, arg2); });
}

extern "C" PALMDOC_EXPORT int16_t PALMDOC_CALL wtrMain(int16_t command, intptr_t arg1,
                                                       intptr_t arg2) {
  return pd::Guarded([&] { return pd::RouteExport(command, arg1, arg2); });
}
