#pragma once
// The one local time text of the program: "2025-03-07 09:05:03".

#include <QDateTime>
#include <QString>

#include <functional>

namespace velmora::core {

// Code that reads "now" takes one of these, so tests can fix the day.
using Clock = std::function<QDateTime()>;
Clock systemClock();

QString timeText(const QDateTime& t);  // in t's own zone
QString nowStr();                      // the current local time

}  // namespace velmora::core
