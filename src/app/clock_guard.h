#pragma once
// Every row the sync and the photo imports write takes its id from the
// generator, which counts milliseconds from 2020-01-01 00:00 UTC+8. A store
// PC whose clock battery has died boots into 2000 or 2019: its ids would be
// negative, and after 128 of them the generator would wait, holding its
// locks, for a clock that never passes its last millisecond. No action that
// writes starts on such a clock; a clock set back by a few seconds after the
// epoch is the generator's own affair (it waits them out).

#include "core/error.h"
#include "core/timetext.h"

namespace velmora::app {

// No error when `clock` reads 2020-01-01 00:00 UTC+8 or later; else the
// operator's error, naming the time it read.
core::Status checkIDClock(const core::Clock& clock);

}  // namespace velmora::app
