#pragma once
// Makes gtest print Qt texts and values readably in failure messages. Every
// test target includes it first (see tests/CMakeLists.txt).

#include "core/error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << ']';
}
inline void PrintTo(const QVariant& v, std::ostream* os) {
    if (v.isNull()) {
        *os << "NULL";
    } else {
        *os << v.typeName() << '(' << v.toString().toStdString() << ')';
    }
}
inline void PrintTo(const QVariantList& l, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(l[i], os);
    }
    *os << ']';
}

// An error's text for a failure message: `ASSERT_TRUE(r) << text(r.error());`
inline std::string text(const velmora::core::Error& e) {
    return e.text().toStdString();
}
