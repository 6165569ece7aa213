#include "core/gofmt.h"

#include "core/text.h"

#include <QChar>
#include <QList>
#include <QLocale>

#include <cmath>
#include <cstdio>
#include <vector>

namespace velmora::core {

namespace {

struct Spec {
    bool minus = false, plus = false, zero = false, space = false;
    int width = -1;
    int prec = -1;
};

QString pad(const QString& body, const Spec& sp, bool numeric) {
    qsizetype n = runeLen(body);
    if (sp.width <= n) return body;
    qsizetype fill = sp.width - n;
    if (sp.minus) return body + QString(fill, u' ');
    if (sp.zero && numeric) {
        // zeros go after the sign
        qsizetype signLen =
            (!body.isEmpty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) ? 1 : 0;
        return body.left(signLen) + QString(fill, u'0') + body.mid(signLen);
    }
    return QString(fill, u' ') + body;
}

QString signed_(const QString& digits, bool negative, const Spec& sp) {
    if (negative) return u'-' + digits;
    if (sp.plus) return u'+' + digits;
    if (sp.space) return u' ' + digits;
    return digits;
}

QString intText(const FmtArg& a, int base, bool upper, const Spec& sp) {
    bool neg = a.kind() == FmtArg::Kind::Int && a.i() < 0;
    quint64 mag = a.kind() == FmtArg::Kind::Int
                      ? (neg ? 0 - static_cast<quint64>(a.i()) : static_cast<quint64>(a.i()))
                      : a.u();
    QString digits = QString::number(mag, base);
    if (upper) digits = digits.toUpper();
    if (sp.prec >= 0 && digits.size() < sp.prec)
        digits = QString(sp.prec - digits.size(), u'0') + digits;
    if (sp.prec == 0 && mag == 0) digits.clear();
    return signed_(digits, neg, sp);
}

// strconv.FormatFloat(f, 'g', -1, 64) with Go's exponent form ("1e+06").
QString goShortestFloat(double f) {
    if (std::isnan(f)) return QStringLiteral("NaN");
    if (std::isinf(f)) return f > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    QString e = QString::number(f, 'e', QLocale::FloatingPointShortest);  // d.ddde±XX
    qsizetype ePos = e.indexOf(u'e');
    int exp = e.mid(ePos + 1).toInt();
    if (exp < -4 || exp >= 6) {  // Go's shortest %g decides with precision 6
        QString mant = e.left(ePos);
        QString expDigits = QString::number(std::abs(exp));
        if (expDigits.size() < 2) expDigits.prepend(u'0');
        return mant + u'e' + (exp < 0 ? u'-' : u'+') + expDigits;
    }
    return QString::number(f, 'f', QLocale::FloatingPointShortest);
}

QString floatText(double f, char verb, const Spec& sp) {
    QString body;
    bool neg = std::signbit(f) && !std::isnan(f);
    double mag = std::fabs(f);
    switch (verb) {
        case 'f':
        case 'F':
        case 'e':
        case 'E': {
            // printf rounds exact ties to even, as Go does (12.25 → "12.2").
            char buf[512];
            const char fmt[] = {'%', '.', '*', verb == 'F' ? 'f' : verb, '\0'};
            std::snprintf(buf, sizeof buf, fmt, sp.prec < 0 ? 6 : sp.prec, mag);
            body = QString::fromLatin1(buf);
            break;
        }
        default:  // 'g', 'v'
            body = sp.prec < 0 ? goShortestFloat(mag) : QString::number(mag, 'g', sp.prec);
            break;
    }
    if (std::isinf(f) || std::isnan(f)) return goShortestFloat(f);
    return signed_(body, neg, sp);
}

const char* kindName(const FmtArg& a) {
    switch (a.kind()) {
        case FmtArg::Kind::Int:
            return "int";
        case FmtArg::Kind::Uint:
            return "uint";
        case FmtArg::Kind::Float:
            return "float64";
        case FmtArg::Kind::Bool:
            return "bool";
        case FmtArg::Kind::Text:
            return "string";
        case FmtArg::Kind::Err:
            return "*errors.errorString";
        case FmtArg::Kind::NilErr:
            return "<nil>";
    }
    return "?";
}

QString plainValue(const FmtArg& a) {
    switch (a.kind()) {
        case FmtArg::Kind::Int:
            return QString::number(a.i());
        case FmtArg::Kind::Uint:
            return QString::number(a.u());
        case FmtArg::Kind::Float:
            return goShortestFloat(a.f());
        case FmtArg::Kind::Bool:
            return a.b() ? QStringLiteral("true") : QStringLiteral("false");
        case FmtArg::Kind::Text:
        case FmtArg::Kind::Err:
            return a.s();
        case FmtArg::Kind::NilErr:
            return QStringLiteral("<nil>");
    }
    return {};
}

QString badVerb(QChar verb, const FmtArg& a) {
    if (a.kind() == FmtArg::Kind::NilErr)
        return QStringLiteral("%!") + verb + QStringLiteral("(<nil>)");
    return QStringLiteral("%!") + verb + u'(' + QString::fromLatin1(kindName(a)) + u'=' +
           plainValue(a) + u')';
}

bool isGoPrint(char32_t r) {
    if (r == U' ') return true;
    switch (QChar::category(r)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
        case QChar::Symbol_Other:
            return true;
        default:
            return false;
    }
}

QString hex(quint32 v, int digits) {
    return QString::number(v, 16).rightJustified(digits, u'0');
}

}  // namespace

QString goQuote(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    const auto ucs4 = s.toUcs4();
    for (char32_t r : ucs4) {
        switch (r) {
            case U'"':
                out += QStringLiteral("\\\"");
                continue;
            case U'\\':
                out += QStringLiteral("\\\\");
                continue;
            case U'\a':
                out += QStringLiteral("\\a");
                continue;
            case U'\b':
                out += QStringLiteral("\\b");
                continue;
            case U'\f':
                out += QStringLiteral("\\f");
                continue;
            case U'\n':
                out += QStringLiteral("\\n");
                continue;
            case U'\r':
                out += QStringLiteral("\\r");
                continue;
            case U'\t':
                out += QStringLiteral("\\t");
                continue;
            case U'\v':
                out += QStringLiteral("\\v");
                continue;
            default:
                break;
        }
        if (isGoPrint(r)) {
            out += QString::fromUcs4(&r, 1);
        } else if (r < U' ' || r == 0x7f) {
            out += QStringLiteral("\\x") + hex(r, 2);
        } else if (r < 0x10000) {
            out += QStringLiteral("\\u") + hex(r, 4);
        } else {
            out += QStringLiteral("\\U") + hex(r, 8);
        }
    }
    out += u'"';
    return out;
}

Formatted gofmtArgs(QStringView format, std::initializer_list<FmtArg> args) {
    Formatted res;
    QString& out = res.text;
    out.reserve(format.size() + 16 * static_cast<qsizetype>(args.size()));
    const FmtArg* next = args.begin();
    const FmtArg* end = args.end();
    qsizetype i = 0;
    const qsizetype n = format.size();
    while (i < n) {
        QChar c = format[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= n) {
            out += QStringLiteral("%!(NOVERB)");
            break;
        }
        Spec sp;
        for (; i < n; ++i) {
            QChar f = format[i];
            if (f == u'-')
                sp.minus = true;
            else if (f == u'+')
                sp.plus = true;
            else if (f == u'0')
                sp.zero = true;
            else if (f == u' ')
                sp.space = true;
            else
                break;
        }
        auto readNum = [&](int& target) {
            int v = -1;
            while (i < n && format[i].isDigit() && format[i].unicode() < 128) {
                v = (v < 0 ? 0 : v * 10) + (format[i].unicode() - '0');
                ++i;
            }
            target = v;
        };
        readNum(sp.width);
        if (i < n && format[i] == u'.') {
            ++i;
            readNum(sp.prec);
            if (sp.prec < 0) sp.prec = 0;
        }
        if (i >= n) {
            out += QStringLiteral("%!(NOVERB)");
            break;
        }
        QChar verb = format[i++];
        if (verb == u'%') {
            out += u'%';
            continue;
        }
        if (next == end) {
            out += QStringLiteral("%!") + verb + QStringLiteral("(MISSING)");
            continue;
        }
        const FmtArg& a = *next++;
        using K = FmtArg::Kind;
        const bool isInt = a.kind() == K::Int || a.kind() == K::Uint;
        QString body;
        bool numeric = false;
        switch (verb.unicode()) {
            case 'v':
                if (isInt) {
                    body = intText(a, 10, false, sp);
                    numeric = true;
                } else if (a.kind() == K::Float) {
                    body = floatText(a.f(), 'g', sp);
                    numeric = true;
                } else {
                    body = plainValue(a);
                    if (sp.prec >= 0 && a.kind() != K::NilErr) body = truncateRunes(body, sp.prec);
                }
                break;
            case 'd':
                if (!isInt) {
                    out += badVerb(verb, a);
                    continue;
                }
                body = intText(a, 10, false, sp);
                numeric = true;
                break;
            case 'x':
            case 'X':
                if (isInt) {
                    body = intText(a, 16, verb == u'X', sp);
                    numeric = true;
                } else if (a.kind() == K::Text || a.kind() == K::Err) {
                    QByteArray h = a.s().toUtf8().toHex();
                    body = QString::fromLatin1(verb == u'X' ? h.toUpper() : h);
                } else {
                    out += badVerb(verb, a);
                    continue;
                }
                break;
            case 's':
            case 'w':
                if (a.kind() != K::Text && a.kind() != K::Err) {
                    out += badVerb(verb, a);
                    continue;
                }
                if (verb == u'w' && a.kind() == K::Err && res.wrapped == nullptr)
                    res.wrapped = a.err();
                body = sp.prec >= 0 ? truncateRunes(a.s(), sp.prec) : a.s();
                break;
            case 'q':
                if (a.kind() == K::Text || a.kind() == K::Err) {
                    body = goQuote(sp.prec >= 0 ? truncateRunes(a.s(), sp.prec) : a.s());
                } else if (isInt) {
                    char32_t r = static_cast<char32_t>(a.kind() == K::Int ? a.i() : a.u());
                    QString q = goQuote(QString::fromUcs4(&r, 1));
                    body = u'\'' +
                           q.mid(1, q.size() - 2)
                               .replace(QStringLiteral("\\\""), QStringLiteral("\"")) +
                           u'\'';
                } else {
                    out += badVerb(verb, a);
                    continue;
                }
                break;
            case 't':
                if (a.kind() != K::Bool) {
                    out += badVerb(verb, a);
                    continue;
                }
                body = plainValue(a);
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
                if (a.kind() != K::Float) {
                    out += badVerb(verb, a);
                    continue;
                }
                body = floatText(a.f(), static_cast<char>(verb.unicode()), sp);
                numeric = true;
                break;
            default:
                out += badVerb(verb, a);
                continue;
        }
        out += pad(body, sp, numeric);
    }
    if (next != end) {
        out += QStringLiteral("%!(EXTRA ");
        bool first = true;
        for (; next != end; ++next) {
            if (!first) out += QStringLiteral(", ");
            first = false;
            out += QString::fromLatin1(kindName(*next)) + u'=' + plainValue(*next);
        }
        out += u')';
    }
    return res;
}

}  // namespace velmora::core
