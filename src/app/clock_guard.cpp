#include "app/clock_guard.h"

#include "core/gofmt.h"
#include "snowflake/snowflake.h"

namespace velmora::app {

core::Status checkIDClock(const core::Clock& clock) {
    const QDateTime now = clock();
    if (now.toMSecsSinceEpoch() >= snowflake::epoch) return {};
    return core::fail(
        core::gofmt("系统时间早于 2020-01-01（电脑现在的时间是 "
                    "%s），请校准电脑时间后重试；校准前不能同步或导入",
                    core::timeText(now)));
}

}  // namespace velmora::app
