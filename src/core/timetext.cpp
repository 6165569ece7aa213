#include "core/timetext.h"

namespace velmora::core {

Clock systemClock() {
    return [] { return QDateTime::currentDateTime(); };
}

QString timeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString nowStr() {
    return timeText(QDateTime::currentDateTime());
}

}  // namespace velmora::core
