#pragma once
// Quantities as the operator reads them in messages and reports.

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace velmora::core {

// "%d B" below 1 MiB, then "%.1f MB" and from 1 GiB "%.1f GB"; there is
// deliberately no kilobyte step, so small and large files read alike.
QString humanBytes(quint64 bytes);

// A duration written the way Go prints one ("1m0s", "200ms", "1.5s", "0s"),
// which is how the time-outs appear in the operator's messages.
QString goDuration(std::chrono::nanoseconds d);

}  // namespace velmora::core
