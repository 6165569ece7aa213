#include "core/error.h"

#include <atomic>

namespace velmora::core {

Error Error::sentinel(QString text) {
    static std::atomic<quint64> next{1};
    Error e(std::move(text));
    e.id_ = next.fetch_add(1);
    return e;
}

bool Error::is(const Error& target) const {
    if (target.id_ == 0) return false;
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (e->id_ == target.id_) return true;
    }
    return false;
}

}  // namespace velmora::core
