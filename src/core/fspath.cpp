#include "core/fspath.h"

#include "core/text.h"

namespace velmora::core {

QString pathFromField(const QString& text) {
    const QString trimmed = trimSpace(text);
    if (trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"'))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

}  // namespace velmora::core
