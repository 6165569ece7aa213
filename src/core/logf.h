#pragma once
// The log callback of the engines: one finished line per call.

#include <QString>

#include <functional>

namespace velmora::core {

using Logf = std::function<void(const QString&)>;

// Entry points replace a missing callback by one that does nothing.
inline Logf orNoop(Logf f) {
    return f ? std::move(f) : Logf([](const QString&) {});
}

}  // namespace velmora::core
