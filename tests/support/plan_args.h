#pragma once
// Planned rows as texts, for tests that compare what a statement would bind.
// Values print so that NULL, an empty text and an id all look different: NULL,
// #123 (qlonglong), the text itself; an int as its number, any other type as
// ?type:value. A typed plan row prints as the argument row its writer makes
// (planArgs, found next to the row's type).

#include <QString>
#include <QStringList>
#include <QVariant>

namespace velmora::testing {

inline QString show(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("NULL");
    switch (v.metaType().id()) {
        case QMetaType::LongLong:
            return u'#' + v.toString();
        case QMetaType::QString:
        case QMetaType::Int:
            return v.toString();
        default:
            return QStringLiteral("?%1:%2").arg(QString::fromLatin1(v.typeName()), v.toString());
    }
}

inline QStringList show(const QVariantList& row) {
    QStringList out;
    for (const QVariant& v : row) out << show(v);
    return out;
}

template <typename Row>
requires requires(const Row& r) {
    planArgs(r);
}
QStringList show(const Row& row) {
    return show(planArgs(row));
}

}  // namespace velmora::testing
