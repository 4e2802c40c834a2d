// Checked color records written eight at a time with the CPU's 512-bit
// vector instructions, where it has them: the same text as the one-record
// writer in led_colors.cpp, "ledId,r,g,b#" a record.
#pragma once

#include <cstdint>

#include "hexlume.h"

namespace sdk {

// True when this CPU and its OS run the wide writer. Asked once.
bool wideRecordsAvailable();

struct WideRecords {
    char* end;     // past the text written
    int32_t next;  // the first record not written
    bool refused;  // a record out of range was met: the list is refused
};

// Writes colors[next..count) in groups of eight for as long as every group
// is in range and each id is above the one before; stops at the first group
// whose ids do not rise and leaves it, and the rest under eight, to the
// caller. colors[next - 1] must exist and be written already (next >= 1).
// Needs room for kMaxCheckedRecordText bytes a record and 15 bytes past the
// last one. Only when wideRecordsAvailable().
WideRecords putRisingRecordsWide(char* end, int32_t next, int32_t count,
                                 const HexlumeLedColor* colors);

}  // namespace sdk
