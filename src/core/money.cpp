#include "core/money.h"

#include "core/text.h"

namespace velmora::core {

namespace {

QString fmtMagnitude(quint64 micro) {
    QString out = QString::number(micro / 1000000);
    if (const quint64 frac = micro % 1000000) {
        QString digits = QString::number(frac).rightJustified(6, u'0');
        while (digits.endsWith(u'0')) digits.chop(1);
        out += u'.' + digits;
    }
    return out;
}

quint64 magnitude(qint64 v) {
    return v < 0 ? quint64(0) - quint64(v) : quint64(v);
}

}  // namespace

std::optional<qint64> digitsValue(QStringView s) {
    qint64 v = 0;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9') return std::nullopt;
        if (__builtin_mul_overflow(v, qint64(10), &v) ||
            __builtin_add_overflow(v, qint64(c.unicode() - u'0'), &v)) {
            return std::nullopt;
        }
    }
    return v;
}

std::optional<qint64> amountChecked(const QString& text) {
    QString s = trimSpace(text);
    for (const QString& prefix :
         {QStringLiteral("¥"), QStringLiteral("￥"), QStringLiteral("CNY")}) {
        if (s.startsWith(prefix)) s.remove(0, prefix.size());
    }
    s.remove(u',');
    s.removeIf(
        [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; });
    s = trimSpace(s);
    if (s.isEmpty()) return 0;
    const bool negative = s.startsWith(u'-');
    if (negative) s.remove(0, 1);
    QString whole = s;
    QString frac;
    if (const qsizetype dot = s.indexOf(u'.'); dot >= 0) {
        whole = s.left(dot);
        frac = s.mid(dot + 1);
    }
    // Digits past the sixth decimal are dropped unchecked: truncated, not rounded.
    frac = frac.left(6).leftJustified(6, u'0');
    const auto w = digitsValue(whole);
    const auto f = digitsValue(frac);
    if (!w || !f) return std::nullopt;
    qint64 v = 0;
    if (__builtin_mul_overflow(*w, qint64(1000000), &v) || __builtin_add_overflow(v, *f, &v)) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

QString fmtMicro(qint64 micro) {
    return fmtMagnitude(magnitude(micro));
}

QString amountStr(qint64 micro) {
    const QString digits = fmtMagnitude(magnitude(micro));
    return micro < 0 ? u'-' + digits : digits;
}

qint64 amount(const QString& text) {
    return amountChecked(text).value_or(0);
}

}  // namespace velmora::core
