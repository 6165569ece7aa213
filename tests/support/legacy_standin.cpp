#include "support/legacy_standin.h"

#include "core/text.h"
#include "support/codepage.h"
#include "support/server_convert.h"
#include "support/tsql_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <set>

namespace velmora::testing {

using core::Result;
using core::Status;

namespace {

using namespace tsql;

// ---- T-SQL conversions, run inside SQLite ----

using Collation = LegacyStandIn::Collation;

using Kind = tds::ServerType::Kind;

// The types read by the names a CONVERT, a CAST or the schema gives them.
// CONVERT names its types in every row; the server reads them once per
// statement. Statements name only a few, so they are kept: each connection
// keeps those of its rows (Session), the stand-in those of its rewrites.
using TypeNames = QHash<QString, std::optional<tds::ServerType>>;

// The type `name` names; nullopt for one the stand-in does not know.
std::optional<tds::ServerType> parseType(TypeNames& known, const QString& name) {
    const auto it = known.constFind(name);
    if (it != known.cend()) return *it;
    return known.insert(name, tds::convert::parseType(name, tds::CodePage::CP936)).value();
}

bool isTextType(const std::optional<tds::ServerType>& t) {
    return t && (t->kind == Kind::NVarChar || t->kind == Kind::VarChar || t->kind == Kind::NText ||
                 t->kind == Kind::Text);
}

bool isUnicode(const tds::ServerType& t) {
    return t.kind == Kind::NVarChar || t.kind == Kind::NText;
}

// The CASTs the stand-in's CONVERT does: SQLite's own would go through its
// doubles (decimal, money), read a date as a number, or not cut a text.
bool castsHere(const std::optional<tds::ServerType>& t) {
    if (!t) return false;
    switch (t->kind) {
        case Kind::Decimal:
        case Kind::Money:
        case Kind::SmallMoney:
        case Kind::DateTime:
        case Kind::SmallDateTime:
        case Kind::Date:
        case Kind::Time:
        case Kind::DateTime2:
        case Kind::DateTimeOffset:
            return true;
        default:
            return isTextType(t);
    }
}

// The values the server cuts to the session's text size when it returns them.
bool isLarge(const std::optional<tds::ServerType>& t) {
    return isTextType(t) && (t->length < 0 || t->kind == Kind::NText || t->kind == Kind::Text);
}

QString valueText(sqlite3_value* v) {
    const auto* utf8 = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return QString::fromUtf8(utf8, sqlite3_value_bytes(v));  // bytes only after the text
}

// ---- Code pages and sessions ----

// The text as the code page holds it: a character it lacks becomes '?', as
// the server turns a Unicode text into varchar (it may put a look-alike
// letter instead for a few Latin ones; the stand-in never does).
QString toCodePage(const QString& s, Collation c) {
    if (std::all_of(s.cbegin(), s.cend(), [](QChar ch) { return ch.unicode() < 0x80; })) return s;
    const tds::CodePage cp = LegacyStandIn::codePage(c);
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (ch.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        const bool held = codepage::holds(ch.unicode(), cp);
        out += held ? ch : QChar(u'?');
    }
    return out;
}

// How long a start of `s` fits in `bytes` as the server stores it: UTF-16
// for the n-types, else the code page (CP936 takes two bytes for a Chinese
// character). A character is never cut in two.
qsizetype fittingLength(const QString& s, qint64 bytes, bool unicode, Collation c) {
    qsizetype end = 0;
    if (unicode) {
        end = qsizetype(std::min<qint64>(s.size(), bytes / 2));
        if (end > 0 && end < s.size() && s[end - 1].isHighSurrogate()) --end;
        return end;
    }
    for (; end < s.size(); ++end) {
        const qint64 width = s[end].unicode() < 0x80 || c == Collation::Latin1General ? 1 : 2;
        if (bytes < width) break;
        bytes -= width;
    }
    return end;
}

// The server's text size when a session sets none (FreeTDS sets none).
constexpr qint64 kDefaultTextSize = 4096;

// What the server keeps per connection: the functions a connection registers
// share one, deleted when the connection closes.
struct Session {
    std::shared_ptr<const std::atomic<Collation>> collation;
    qint64 textSize = kDefaultTextSize;  // bytes; -1 for no limit
    TypeNames types{};                   // of CONVERT's arguments
};

Session& sessionOf(sqlite3_context* ctx) {
    return *static_cast<Session*>(sqlite3_user_data(ctx));
}

void resultText(sqlite3_context* ctx, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// VELMORA_SET_TEXTSIZE(n), what SET TEXTSIZE n becomes: 0 restores the
// default, -1 lifts the limit.
void setTextSizeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const qint64 n = sqlite3_value_int64(argv[0]);
    if (n < -1 || n > 2147483647) {
        return sqlite3_result_error(ctx, "Arithmetic overflow error for SET TEXTSIZE.", -1);
    }
    sessionOf(ctx).textSize = n == 0 ? kDefaultTextSize : n;
    sqlite3_result_null(ctx);
}

// VELMORA_TEXTSIZE('n' or 'v', value): a value of a large type as the server
// returns it, cut to the session's text size.
void textSizeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Session& session = sessionOf(ctx);
    sqlite3_value* v = argv[1];
    if (sqlite3_value_type(v) != SQLITE_TEXT) return sqlite3_result_value(ctx, v);
    const bool unicode = sqlite3_value_bytes(argv[0]) == 1 && *sqlite3_value_text(argv[0]) == 'n';
    const Collation collation = session.collation->load();
    const QString text = unicode ? valueText(v) : toCodePage(valueText(v), collation);
    const qsizetype keep = session.textSize < 0
                               ? text.size()
                               : fittingLength(text, session.textSize, unicode, collation);
    if (unicode && keep == text.size()) return sqlite3_result_value(ctx, v);
    resultText(ctx, text.left(keep));
}

// VELMORA_REAL(value): the value a real column holds, the float nearest the
// number SQLite keeps for it (a double): what the server computes from in an
// expression over the column. The rewrite gives it to every real column of
// an expression that a CAST or CONVERT converts.
void realFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    const int type = sqlite3_value_type(v);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return sqlite3_result_value(ctx, v);
    sqlite3_result_double(ctx, double(float(sqlite3_value_double(v))));
}

bool isRealType(const std::optional<tds::ServerType>& t) {
    return t && t->kind == Kind::Real;
}

// The shortest text that reads back as the same double, never in exponent form.
QString realText(double d) {
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return QString::fromLatin1(buf, r.ptr - buf);
}

tds::Value valueOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return sqlite3_value_double(v);
        case SQLITE_TEXT:
            return valueText(v);
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_value_blob(v)),
                              sqlite3_value_bytes(v));
        default:
            return std::monostate{};
    }
}

// The type the value has on the server: `decl`, the declared type of what
// the statement converts, where the rewrite found one (SQLite's numbers lose
// a decimal's scale, and its texts are dates or texts alike). A number of no
// known type converts as the decimal of its own digits.
std::optional<tds::ServerType> sourceType(TypeNames& known, sqlite3_value* decl,
                                          const tds::Value& v) {
    if (sqlite3_value_type(decl) != SQLITE_NULL) return parseType(known, valueText(decl));
    if (const auto* d = std::get_if<double>(&v)) {
        const QString digits = realText(*d);
        const qsizetype dot = digits.indexOf(u'.');
        tds::ServerType t{Kind::Decimal};
        t.scale = dot < 0 ? 0 : int(digits.size() - dot - 1);
        t.precision = 38;
        return t;
    }
    return std::nullopt;
}

// CONVERT('type', value, style (-1 for none), 'declared type' or NULL): the
// form the rewrite gives every CONVERT and the CASTs SQLite cannot do as the
// server does (to a decimal, money, a date or time, a text).
void convertFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto fail = [ctx](const QString& text) {
        sqlite3_result_error(ctx, text.toUtf8().constData(), -1);
    };
    Session& session = sessionOf(ctx);
    const QString typeName = valueText(argv[0]);
    const std::optional<tds::ServerType> target = parseType(session.types, typeName);
    if (!target) {
        return fail(
            QStringLiteral("legacy stand-in: CONVERT to %1 is not supported").arg(typeName));
    }
    // A style of NULL gives NULL, as on the server; -1 stands for none.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        return sqlite3_result_null(ctx);
    }
    tds::Value value = valueOf(argv[1]);
    const std::optional<tds::ServerType> from = sourceType(session.types, argv[3], value);
    // A real converts from the float it holds, whatever double SQLite keeps.
    if (isRealType(from)) {
        if (const auto* d = std::get_if<double>(&value)) value = double(float(*d));
        if (const auto* i = std::get_if<qint64>(&value)) value = double(float(*i));
    }
    const int given = sqlite3_value_int(argv[2]);
    const std::optional<int> style = given < 0 ? std::nullopt : std::optional<int>(given);
    if (!isTextType(target)) {
        const auto out = tds::convert::cast(value, from, *target, style);
        if (!out) return fail(out.error().message);
        if (const auto* i = std::get_if<qint64>(&*out)) return sqlite3_result_int64(ctx, *i);
        if (const auto* d = std::get_if<double>(&*out)) return sqlite3_result_double(ctx, *d);
        return resultText(ctx, std::get<QString>(*out));
    }
    // A style is read by the type of what it converts; a text of no known
    // type could be a date or a text, which the server would tell apart.
    if (style && !from && !std::holds_alternative<qint64>(value)) {
        return fail(QStringLiteral(
            "legacy stand-in: CONVERT with a style needs the type of what it converts (a column, "
            "a CAST or a CONVERT)"));
    }
    const auto converted = tds::convert::toText(value, from, style);
    if (!converted) return fail(converted.error().message);
    const Collation collation = session.collation->load();
    const bool unicode = isUnicode(*target);
    QString text = unicode ? *converted : toCodePage(*converted, collation);
    if (target->length >= 0) {
        const qsizetype keep = fittingLength(
            text, unicode ? 2 * qint64(target->length) : target->length, unicode, collation);
        if (keep < text.size()) {
            const auto instead = tds::convert::overlong(value, from, *target);
            if (!instead) return fail(instead.error().message);
            if (*instead) {
                text = **instead;
            } else {
                text.truncate(keep);
            }
        }
    }
    resultText(ctx, text);
}

// ---- The textual rewrite of T-SQL that SQLite cannot parse ----

// What SQLite takes, as MySQL does, and SQL Server refuses: a legacy
// statement written with it (a habit from the Tavik side) would pass every
// test here and fail at every store. The server's error for the first one
// met outside strings, names and comments; none for T-SQL.
std::optional<QString> refusedSyntax(QStringView s) {
    QString seen;
    seen.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype j = skipOpaque(s, i);
        if (j != i) {
            seen += QString(j - i, u' ');
            i = j;
        } else {
            seen += s[i++];
        }
    }
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression function(
        QStringLiteral(R"((?<![\w.@#$])(IFNULL|LENGTH|SUBSTR|INSTR|GROUP_CONCAT)\s*\()"), ci);
    static const QRegularExpression limit(QStringLiteral(R"((?<![\w.@#$])LIMIT\s+[0-9?])"), ci);
    if (const auto m = function.match(seen); m.hasMatch()) {
        return QStringLiteral("'%1' is not a recognized built-in function name.")
            .arg(m.captured(1));
    }
    if (limit.match(seen).hasMatch()) return QStringLiteral("Incorrect syntax near 'LIMIT'.");
    if (seen.contains(u"||")) return QStringLiteral("Incorrect syntax near '|'.");
    if (seen.contains(u'`')) return QStringLiteral("Incorrect syntax near '`'.");
    return std::nullopt;
}

// On the server every text compares under the database's collation; in
// SQLite only a column declared with it, or an expression given it. The
// rewrite gives it to every string literal and to the results of the text
// functions, so that `ISNULL(col,'') <> ''`, DISTINCT LTRIM(...) and the like
// compare as the server compares.
const QString kCollate = QStringLiteral(" COLLATE SERVER_DEFAULT");

bool collatesResult(QStringView name) {
    // ISNULL gets it where it becomes IFNULL (rewriteCall).
    static const std::array<QStringView, 9> names = {u"COALESCE",  u"LTRIM", u"RTRIM",
                                                     u"UPPER",     u"LOWER", u"REPLACE",
                                                     u"SUBSTRING", u"MIN",   u"MAX"};
    return std::any_of(names.begin(), names.end(),
                       [&](QStringView n) { return name.compare(n, Qt::CaseInsensitive) == 0; });
}

// A number written out in a statement: "12", "-1234.5678", ".5".
const QRegularExpression& numberLiteral() {
    static const QRegularExpression re(
        QStringLiteral(R"(\A[+-]?(?=\.?[0-9])([0-9]*)(?:\.([0-9]*))?\z)"));
    return re;
}

class Rewriter {
public:
    using TypeOf = std::function<std::optional<tds::ServerType>(QStringView expr)>;
    Rewriter(std::function<QString(QStringView column)> declaredType, TypeOf expressionType,
             Collation collation, TypeNames& types)
        : declaredType_(std::move(declaredType)),
          expressionType_(std::move(expressionType)),
          collation_(collation),
          types_(types) {}

    // The whole statement: text(), and with `cutLarge` the values of large
    // types in the outermost select list cut to the session's text size, as
    // the server cuts what it returns (and not what it compares).
    QString statement(QStringView s, bool cutLarge) const {
        const qsizetype select = cutLarge ? topLevelWord(s, 0, u"SELECT") : -1;
        if (select < 0) return text(s);
        qsizetype start = select + 6;
        while (start < s.size() && s[start].isSpace()) ++start;
        for (QStringView word : {u"DISTINCT", u"ALL"}) {
            if (isWordAt(s, start, word)) start += word.size();
        }
        qsizetype end = topLevelWord(s, start, u"FROM");
        if (end < 0) end = s.size();
        QStringList items;
        for (QStringView item : splitArgs(s.sliced(start, end - start))) items << selected(item);
        return text(s.first(start)) + items.join(u',') + text(s.sliced(end));
    }

    QString text(QStringView s) const {
        QString out;
        out.reserve(s.size());
        const qsizetype n = s.size();
        for (qsizetype i = 0; i < n;) {
            const qsizetype j = skipOpaque(s, i);
            if (j != i) {
                if (s[i] == u'\'') {
                    out += literal(s.sliced(i, j - i), false);
                } else {
                    out += s.sliced(i, j - i);
                }
                i = j;
                continue;
            }
            if (!isIdentStart(s[i])) {
                out += s[i++];
                continue;
            }
            qsizetype end = i + 1;
            while (end < n && isIdentPart(s[end])) ++end;
            const QStringView word = s.sliced(i, end - i);
            if (word.compare(u"N", Qt::CaseInsensitive) == 0 && end < n && s[end] == u'\'') {
                const qsizetype close = skipOpaque(s, end);
                out += literal(s.sliced(end, close - end), true);
                i = close;
                continue;
            }
            qsizetype open = end;
            while (open < n && s[open].isSpace()) ++open;
            const bool qualified = i > 0 && s[i - 1] == u'.';
            if (converting_ > 0 && !qualified && (open >= n || s[open] != u'(')) {
                if (const qsizetype past = realColumnEnd(s, i); past > i) {
                    out +=
                        QStringLiteral("VELMORA_REAL(") + s.sliced(i, past - i).toString() + u')';
                    i = past;
                    continue;
                }
            }
            const qsizetype close =
                !qualified && open < n && s[open] == u'(' ? matchingParen(s, open) : -1;
            if (close > 0) {
                const QStringView inner = s.sliced(open + 1, close - open - 1);
                if (auto call = rewriteCall(word, inner)) {
                    out += *call;
                    i = close + 1;
                    continue;
                }
                if (collatesResult(word)) {
                    out += word.toString() + u'(' + text(inner) + u')' + kCollate;
                    i = close + 1;
                    continue;
                }
            }
            out += word;
            i = end;
        }
        return out;
    }

private:
    // A quoted literal: N'…' as it is (SQLite's texts all are Unicode), '…'
    // in the code page of the collation, both compared under it.
    QString literal(QStringView quoted, bool unicode) const {
        return (unicode ? quoted.toString() : toCodePage(quoted.toString(), collation_)) + kCollate;
    }

    // One select-list item, cut to the text size when its value is large.
    QString selected(QStringView item) const {
        const auto named = splitAtLastAs(item);
        const QStringView expr = named ? named->expr : item;
        const std::optional<tds::ServerType> type =
            parseType(types_, declaredTypeOf(expr.trimmed()));
        if (!isLarge(type)) return text(item);
        static const QRegularExpression lastName(QStringLiteral(R"((\w+|\[[^\]]+\])\s*\z)"));
        const QString name = named ? named->name : lastName.match(expr).captured(1);
        return QStringLiteral(" VELMORA_TEXTSIZE('%1', ")
                   .arg(QChar(isUnicode(*type) ? u'n' : u'v')) +
               text(expr) + u')' +
               (name.isEmpty() ? QString() : QStringLiteral(" AS ") + name + u' ');
    }

    std::optional<QString> rewriteCall(QStringView name, QStringView inner) const {
        if (name.compare(u"ISNULL", Qt::CaseInsensitive) == 0) {
            return QStringLiteral("IFNULL(") + text(inner) + u')' + kCollate;
        }
        if (name.compare(u"CONVERT", Qt::CaseInsensitive) == 0) {
            const QList<QStringView> args = splitArgs(inner);
            if (args.size() < 2 || args.size() > 3) return std::nullopt;
            return convertCall(args[0].trimmed().toString(), args[1],
                               args.size() == 3 ? text(args[2]) : QStringLiteral("-1"));
        }
        if (name.compare(u"CAST", Qt::CaseInsensitive) == 0) {
            const auto parts = splitAtLastAs(inner);
            if (!parts) return std::nullopt;
            // The numbers SQLite holds as the server does (int, bigint,
            // float ...) its own CAST converts.
            if (!castsHere(parseType(types_, parts->name))) return std::nullopt;
            return convertCall(parts->name, parts->expr, QStringLiteral("-1"));
        }
        return std::nullopt;
    }

    QString convertCall(const QString& type, QStringView value, const QString& style) const {
        QString decl = declaredTypeOf(value.trimmed());
        if (decl.isEmpty()) decl = floatingTypeOf(value.trimmed());
        // A number written out goes as its digits, which SQLite would read
        // into a double. In an expression every real column gives the float
        // it holds, as the server computes from it.
        QString converted;
        if (numberLiteral().match(value.trimmed()).hasMatch()) {
            converted = sqlQuote(value.trimmed().toString());
        } else {
            ++converting_;
            converted = text(value);
            --converting_;
        }
        return QStringLiteral("CONVERT(") + sqlQuote(type) + QStringLiteral(", ") + converted +
               QStringLiteral(", ") + style + QStringLiteral(", ") +
               (decl.isEmpty() ? QStringLiteral("NULL") : sqlQuote(decl)) + u')' +
               (isTextType(parseType(types_, type)) ? kCollate : QString());
    }

    // The declared type of a plain (possibly qualified or bracketed) column,
    // the target of a CAST or CONVERT, or a literal's type; empty for any
    // other expression.
    QString declaredTypeOf(QStringView value) const {
        static const QRegularExpression column(
            QStringLiteral(R"(\A(?:(?:\w+|\[[^\]]+\])\s*\.\s*)*(?:(\w+)|\[([^\]]+)\])\z)"));
        static const QRegularExpression call(QStringLiteral(R"(\A(CAST|CONVERT)\s*\()"),
                                             QRegularExpression::CaseInsensitiveOption);
        if (const auto m = numberLiteral().match(value); m.hasMatch()) {
            // The server's type of a number written out: int (bigint beyond
            // it), numeric of its digits with a point.
            if (!m.hasCaptured(2)) {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (!ok) return QStringLiteral("numeric(%1,0)").arg(m.capturedLength(1));
                return n > 2147483647 || n < -2147483648LL ? QStringLiteral("bigint")
                                                           : QStringLiteral("int");
            }
            QString whole = m.captured(1);
            while (whole.startsWith(u'0')) whole.remove(0, 1);
            const qsizetype scale = m.capturedLength(2);
            return QStringLiteral("numeric(%1,%2)")
                .arg(std::clamp<qsizetype>(whole.size() + scale, 1, 38))
                .arg(std::min<qsizetype>(scale, 38));
        }
        const bool unicode = value.startsWith(u'N') || value.startsWith(u'n');
        if (value.size() >= 2 && value.endsWith(u'\'') &&
            skipOpaque(value, unicode ? 1 : 0) == value.size() && value[unicode ? 1 : 0] == u'\'') {
            // A text written out: varchar of its bytes in the code page, or
            // nvarchar of its units.
            const QString inner = value.sliced(unicode ? 2 : 1, value.size() - (unicode ? 3 : 2))
                                      .toString()
                                      .replace(QStringLiteral("''"), QStringLiteral("'"));
            qsizetype length = inner.size();
            if (!unicode && collation_ == Collation::ChinesePRC) {
                length = 0;
                for (QChar c : inner) length += c.unicode() < 0x80 ? 1 : 2;
            }
            return QStringLiteral("%1(%2)")
                .arg(unicode ? u"nvarchar" : u"varchar")
                .arg(std::max<qsizetype>(1, length));
        }
        if (const auto m = column.match(value); m.hasMatch()) {
            return declaredType_(m.hasCaptured(1) ? m.capturedView(1) : m.capturedView(2));
        }
        if (const auto m = call.match(value); m.hasMatch()) {
            const qsizetype open = m.capturedEnd() - 1;
            if (matchingParen(value, open) != value.size() - 1) return {};
            const QStringView inner = value.sliced(open + 1, value.size() - open - 2);
            if (m.captured(1).compare(u"CONVERT", Qt::CaseInsensitive) == 0) {
                return splitArgs(inner).first().trimmed().toString();
            }
            if (const auto parts = splitAtLastAs(inner)) return parts->name;
        }
        return {};
    }

    // The type of an expression whose value is a float or a real, as the
    // server types it ("COALESCE(price, 0)" of a real column is a real);
    // empty for any other, whose value tells it (as before).
    QString floatingTypeOf(QStringView value) const {
        const std::optional<tds::ServerType> type = expressionType_(value);
        if (type && type->kind == Kind::Real) return QStringLiteral("real");
        if (type && type->kind == Kind::Float) return QStringLiteral("float");
        return {};
    }

    // Just past the column, possibly qualified, that starts at `i` when it is
    // declared real; `i` itself for any other name.
    qsizetype realColumnEnd(QStringView s, qsizetype i) const {
        qsizetype end = i;
        qsizetype last = i;
        for (;;) {
            last = end;
            while (end < s.size() && isIdentPart(s[end])) ++end;
            qsizetype dot = end;
            while (dot < s.size() && s[dot].isSpace()) ++dot;
            if (dot >= s.size() || s[dot] != u'.') break;
            qsizetype next = dot + 1;
            while (next < s.size() && s[next].isSpace()) ++next;
            if (next >= s.size() || !isIdentStart(s[next])) break;
            end = next;
        }
        const QString decl = declaredType_(s.sliced(last, end - last));
        return !decl.isEmpty() && isRealType(parseType(types_, decl)) ? end : i;
    }

    std::function<QString(QStringView)> declaredType_;
    TypeOf expressionType_;
    Collation collation_;
    TypeNames& types_;
    mutable int converting_ = 0;  // within the value of a CAST or CONVERT
};

// ---- Catalog views ----

// Views over the main schema, with SQL Server's names, matched under the
// database's collation as the server matches them.
const char* const kCatalogViews = R"(
CREATE VIEW INFORMATION_SCHEMA.TABLES AS
SELECT %1 AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, t.name COLLATE SERVER_DEFAULT AS TABLE_NAME,
       CASE t.type WHEN 'view' THEN 'VIEW' ELSE 'BASE TABLE' END AS TABLE_TYPE
FROM pragma_table_list AS t
WHERE t.schema = 'main' AND t.type IN ('table', 'view') AND t.name NOT LIKE 'sqlite%';
CREATE VIEW INFORMATION_SCHEMA.COLUMNS AS
SELECT %1 AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, t.name COLLATE SERVER_DEFAULT AS TABLE_NAME,
       c.name COLLATE SERVER_DEFAULT AS COLUMN_NAME, c.cid + 1 AS ORDINAL_POSITION,
       c.dflt_value AS COLUMN_DEFAULT, CASE WHEN c."notnull" THEN 'NO' ELSE 'YES' END AS IS_NULLABLE,
       lower(CASE WHEN instr(c.type, '(') > 0 THEN rtrim(substr(c.type, 1, instr(c.type, '(') - 1))
                  ELSE c.type END) AS DATA_TYPE
FROM pragma_table_list AS t JOIN pragma_table_info(t.name, 'main') AS c
WHERE t.schema = 'main' AND t.type IN ('table', 'view') AND t.name NOT LIKE 'sqlite%';
)";

Status sqliteExec(sqlite3* handle, const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK) {
        return {};
    }
    const QString text =
        message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_free(message);
    return core::fail(text);
}

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Result<Statement> prepare(sqlite3* handle, const QString& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        return core::fail(QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    return Statement(stmt, &sqlite3_finalize);
}

QString quotedName(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString databaseFile(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("legacy.sqlite"));
}
QString sysFile(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("sys.sqlite"));
}

// The server's default collation for the columns declared with it: case and
// trailing blanks do not count. Numbers are ASCII almost always: compared in
// place, without building texts (SQLite calls this for every row it scans).
int serverDefaultCollation(void*, int na, const void* a, int nb, const void* b) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    while (na > 0 && pa[na - 1] == ' ') --na;
    while (nb > 0 && pb[nb - 1] == ' ') --nb;
    bool ascii = true;
    for (int i = 0; i < na && ascii; ++i) ascii = pa[i] < 0x80;
    for (int i = 0; i < nb && ascii; ++i) ascii = pb[i] < 0x80;
    if (ascii) {
        for (int i = 0; i < na && i < nb; ++i) {
            const int ca = std::tolower(pa[i]), cb = std::tolower(pb[i]);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        return na == nb ? 0 : (na < nb ? -1 : 1);
    }
    const QString ka = core::caseBlankKey(QString::fromUtf8(reinterpret_cast<const char*>(pa), na));
    const QString kb = core::caseBlankKey(QString::fromUtf8(reinterpret_cast<const char*>(pb), nb));
    return core::lessByBytes(ka, kb) ? -1 : (core::lessByBytes(kb, ka) ? 1 : 0);
}

Status addCollation(sqlite3* h) {
    if (sqlite3_create_collation_v2(h, "SERVER_DEFAULT", SQLITE_UTF8, nullptr,
                                    serverDefaultCollation, nullptr) != SQLITE_OK) {
        return core::fail(QString::fromUtf8(sqlite3_errmsg(h)));
    }
    return {};
}

// SQLite's Bloom filters (3.38 and later) hash a join key's bytes whatever
// its collation, so a key that differs only by a trailing blank or by case
// drops out of a join that the server's comparison would keep. Off on every
// connection, with the pull-down that builds on them; automatic indexes stay
// (they compare under the collation).
constexpr int kBloomFilterOptimizations = 0x00080000 | 0x00100000;

// The functions, collation and catalog of one new connection.
Status setUpConnection(sqlite3* h, const QString& sysPath, const QString& database,
                       const std::shared_ptr<std::atomic<Collation>>& collation,
                       qint64 textSize = kDefaultTextSize) {
    auto error = [h] { return core::fail(QString::fromUtf8(sqlite3_errmsg(h))); };
    auto* session = new Session{collation, textSize};
    // The first function owns the session and deletes it with the connection
    // (or at once, when it cannot be registered).
    if (sqlite3_create_function_v2(h, "VELMORA_SET_TEXTSIZE", 1, SQLITE_UTF8, session,
                                   setTextSizeFunction, nullptr, nullptr,
                                   [](void* p) { delete static_cast<Session*>(p); }) != SQLITE_OK) {
        return error();
    }
    if (sqlite3_create_function_v2(h, "VELMORA_TEXTSIZE", 2, SQLITE_UTF8, session, textSizeFunction,
                                   nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(h, "CONVERT", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, session,
                                   convertFunction, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(h, "VELMORA_REAL", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, realFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return error();
    }
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, h, kBloomFilterOptimizations);
    // SQLite reads a "…" that names no column as a text, as MySQL does; an
    // ODBC session (QUOTED_IDENTIFIER ON) reads it as a name only.
    sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    VTRY(addCollation(h));
    return sqliteExec(h, QStringLiteral("ATTACH DATABASE ':memory:' AS INFORMATION_SCHEMA;"
                                        "ATTACH DATABASE %1 AS sys;")
                                 .arg(sqlQuote(sysPath)) +
                             QString::fromUtf8(kCatalogViews).arg(sqlQuote(database)));
}

}  // namespace

// ---- LegacyStandIn ----

Result<std::shared_ptr<LegacyStandIn>> LegacyStandIn::create(const QString& fixtureSql) {
    std::shared_ptr<LegacyStandIn> s(new LegacyStandIn());
    if (!s->dir_.isValid()) {
        return core::fail(QStringLiteral("legacy stand-in: no temporary folder: ") +
                          s->dir_.errorString());
    }
    if (sqlite3_open_v2(databaseFile(s->dir_).toUtf8().constData(), &s->admin_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        return core::fail(QStringLiteral("legacy stand-in: ") +
                          QString::fromUtf8(sqlite3_errmsg(s->admin_)));
    }
    sqlite3_busy_timeout(s->admin_, 5000);
    VTRY(addCollation(s->admin_));
    QFile schema(QStringLiteral(VELMORA_FIXTURES_DIR "/legacy_schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        return core::fail(QStringLiteral("legacy stand-in: ") + schema.fileName() +
                          QStringLiteral(": ") + schema.errorString());
    }
    // WAL: pool connections keep reading while a test adds rows. A throwaway
    // file needs no sync to disk.
    VTRY(s->exec(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;"
                                "ATTACH DATABASE %1 AS sys;"
                                "CREATE TABLE sys.databases (database_id integer PRIMARY KEY,"
                                " name nvarchar(128) NOT NULL COLLATE SERVER_DEFAULT);")
                     .arg(sqlQuote(sysFile(s->dir_)))));
    VTRY(s->setDatabases({QStringLiteral("master"), QStringLiteral("tempdb"),
                          QStringLiteral("model"), QStringLiteral("msdb")}));
    VTRY(s->exec(QString::fromUtf8(schema.readAll())));
    if (!fixtureSql.isEmpty()) VTRY(s->exec(fixtureSql));
    return s;
}

LegacyStandIn::~LegacyStandIn() {
    if (admin_) sqlite3_close_v2(admin_);
}

LegacyStandIn::Installation::Installation(std::shared_ptr<db::LegacyConnector> connector) {
    db::setLegacyConnector(std::move(connector));
}

LegacyStandIn::Installation::~Installation() {
    db::setLegacyConnector(nullptr);
}

Status LegacyStandIn::exec(const QString& sql) {
    QMutexLocker lock(&mutex_);
    return execLocked(sql);
}

namespace {

// SQLite cannot parse a type written "(max)"; a fixture declares the (max)
// types so all the same, and they are kept as "(-1)", which the rewrite and
// the door read as max.
QString fixtureTypes(const QString& sql) {
    static const QRegularExpression max(
        QStringLiteral(R"((\b(?:n?varchar|varbinary)\s*)\(\s*max\s*\))"),
        QRegularExpression::CaseInsensitiveOption);
    return mapCode(sql, [](QStringView code) {
        return code.toString().replace(max, QStringLiteral("\\1(-1)"));
    });
}

}  // namespace

Status LegacyStandIn::execLocked(const QString& sql) {
    VTRY(sqliteExec(admin_, fixtureTypes(sql)));
    return loadColumnTypes();
}

Status LegacyStandIn::dropColumn(const QString& table, const QString& column) {
    QMutexLocker lock(&mutex_);
    return execLocked(
        QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(quotedName(table), quotedName(column)));
}

Status LegacyStandIn::setDatabases(const QStringList& names) {
    QMutexLocker lock(&mutex_);
    auto fill = [&]() -> Status {
        VTRY(sqliteExec(admin_, QStringLiteral("DELETE FROM sys.databases")));
        VTRY_ASSIGN(Statement insert,
                    prepare(admin_, QStringLiteral("INSERT INTO sys.databases (name) VALUES (?)")));
        for (const QString& name : names) {
            const QByteArray utf8 = name.toUtf8();
            sqlite3_reset(insert.get());
            sqlite3_bind_text(insert.get(), 1, utf8.constData(), static_cast<int>(utf8.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(insert.get()) != SQLITE_DONE) {
                return core::fail(QString::fromUtf8(sqlite3_errmsg(admin_)));
            }
        }
        return {};
    };
    VTRY(sqliteExec(admin_, QStringLiteral("BEGIN")));
    const Status st = fill();
    VTRY(sqliteExec(admin_, st ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")));
    return st;
}

Status LegacyStandIn::loadColumnTypes() {
    VTRY_ASSIGN(
        Statement stmt,
        prepare(admin_,
                QStringLiteral("SELECT lower(m.name), lower(c.name), c.type FROM sqlite_schema "
                               "AS m JOIN pragma_table_info(m.name) AS c WHERE m.type = 'table'")));
    columnTypes_.clear();
    auto column = [&](int i) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i)));
    };
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        columnTypes_[column(1)].push_back(ColumnType{column(0), column(2)});
    }
    if (rc != SQLITE_DONE) return core::fail(QString::fromUtf8(sqlite3_errmsg(admin_)));
    return {};
}

// The declared type of `column`; where several tables have it with different
// types, the one among the tables that the statement names, if that settles it.
QString LegacyStandIn::declaredType(QStringView column, const QString& statement) const {
    const auto it = columnTypes_.find(column.toString().toLower());
    if (it == columnTypes_.end()) return {};
    std::set<QString> all;
    for (const ColumnType& c : it->second) all.insert(c.type.toLower());
    if (all.size() == 1) return *all.begin();
    std::set<QString> named;
    for (const ColumnType& c : it->second) {
        const QRegularExpression word(
            QStringLiteral("(?<![\\w@#$])%1(?![\\w@#$])").arg(QRegularExpression::escape(c.table)),
            QRegularExpression::CaseInsensitiveOption);
        if (word.match(statement).hasMatch()) named.insert(c.type.toLower());
    }
    if (named.size() == 1) return *named.begin();
    return {};
}

QStringList LegacyStandIn::statements() const {
    QMutexLocker lock(&mutex_);
    return log_;
}

void LegacyStandIn::clearLog() {
    QMutexLocker lock(&mutex_);
    log_.clear();
}

void LegacyStandIn::failOn(const QRegularExpression& pattern, const QString& errorText) {
    QMutexLocker lock(&mutex_);
    faults_.push_back(Fault{pattern, errorText});
}

void LegacyStandIn::answerEmpty(const QRegularExpression& pattern) {
    QMutexLocker lock(&mutex_);
    answered_.push_back(pattern);
}

void LegacyStandIn::failConnect(const QString& errorText) {
    QMutexLocker lock(&mutex_);
    connectError_ = errorText;
}

void LegacyStandIn::clearFaults() {
    QMutexLocker lock(&mutex_);
    faults_.clear();
    answered_.clear();
    connectError_.reset();
}

Status LegacyStandIn::connect(const QString& connName, const db::Endpoint& server) {
    {
        QMutexLocker lock(&mutex_);
        if (connectError_) return core::fail(*connectError_);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName);
    if (!db.isValid()) return core::fail(QStringLiteral("legacy stand-in: no QSQLITE driver"));
    db.setDatabaseName(databaseFile(dir_));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) return core::fail(db::sqlError(db.lastError()));
    const QVariant handle = db.driver()->handle();
    const Status st =
        qstrcmp(handle.typeName(), "sqlite3*") != 0
            ? core::fail(QStringLiteral("legacy stand-in: the driver handle is no sqlite3*"))
            : setUpConnection(*static_cast<sqlite3* const*>(handle.constData()), sysFile(dir_),
                              server.database, collation_);
    if (!st) db.close();
    return st;
}

// SQL Server refuses a request of more than 2,100 parameters; FreeTDS's
// prepared execution (sp_prepexec) takes three of them for itself.
constexpr qsizetype kServerParameters = 2100;
constexpr qsizetype kPreparedExecutionParameters = 3;

Result<std::optional<QString>> LegacyStandIn::rewrite(const QString& sql) {
    return rewriteFor(sql, true);
}

Result<sqlite3*> LegacyStandIn::openDoorConnection(const QString& database) {
    sqlite3* h = nullptr;
    // A door connection belongs to the thread of its client connection: no
    // mutex around every call.
    if (sqlite3_open_v2(databaseFile(dir_).toUtf8().constData(), &h,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const QString text = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_close_v2(h);
        return core::fail(QStringLiteral("legacy stand-in: ") + text);
    }
    sqlite3_busy_timeout(h, 5000);
    // No text size in SQLite: the door cuts what it sends.
    if (auto st = setUpConnection(h, sysFile(dir_), database, collation_, -1); !st) {
        sqlite3_close_v2(h);
        return core::fail(st.error());
    }
    return h;
}

namespace {

// What a connection sets for its session when it opens: not a statement of
// the program's, so neither logged nor failed by failOn. The size, if it is one.
std::optional<QString> sessionTextSize(const QString& sql) {
    static const QRegularExpression textSize(
        QStringLiteral(R"(\A\s*SET\s+TEXTSIZE\s+(-?[0-9]+)\s*;?\s*\z)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = textSize.match(sql);
    return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
}

}  // namespace

Result<std::optional<QString>> LegacyStandIn::rewriteFor(const QString& sql, bool cutLarge) {
    VTRY_ASSIGN(const bool runs, admit(sql));
    if (!runs) return std::optional<QString>();
    return std::optional<QString>(rewritten(sql, cutLarge));
}

Result<bool> LegacyStandIn::admit(const QString& sql) {
    if (sessionTextSize(sql)) return true;
    QMutexLocker lock(&mutex_);
    log_ << sql;
    for (const Fault& f : faults_) {
        if (f.pattern.match(sql).hasMatch()) return core::fail(f.errorText);
    }
    for (const QRegularExpression& pattern : answered_) {
        if (pattern.match(sql).hasMatch()) return false;
    }
    if (placeholders(sql) > kServerParameters - kPreparedExecutionParameters) {
        return core::fail(QStringLiteral(
            "The incoming request has too many parameters. The server supports a maximum of 2100 "
            "parameters. Reduce the number of parameters and resend the request."));
    }
    if (const auto refused = refusedSyntax(sql)) return core::fail(*refused);
    static const QRegularExpression attach(
        QStringLiteral(R"(\ACREATE\s+DATABASE\s+\[((?:[^\]]|\]\])+)\]\s+ON\s+(.*)\s+FOR\s+)"
                       R"(ATTACH(?:_REBUILD_LOG)?\s*\z)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = attach.match(sql); m.hasMatch()) {
        VTRY(attachLocked(m.captured(1).replace(QStringLiteral("]]"), QStringLiteral("]")),
                          m.captured(2)));
        return false;
    }
    return true;
}

QString LegacyStandIn::rewritten(const QString& sql, bool cutLarge) const {
    if (const auto size = sessionTextSize(sql)) {
        return QStringLiteral("SELECT VELMORA_SET_TEXTSIZE(%1)").arg(*size);
    }
    QMutexLocker lock(&mutex_);
    const Rewriter rewriter([&](QStringView column) { return declaredType(column, sql); },
                            [&](QStringView expr) { return expressionType(expr, sql); },
                            collation_->load(), types_);
    return rewriter.statement(sql, cutLarge);
}

Status LegacyStandIn::attachLocked(const QString& name, const QString& files) {
    static const QRegularExpression file(
        QStringLiteral(R"(\(\s*FILENAME\s*=\s*(N?)'((?:[^']|'')*)'\s*\))"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = file.globalMatch(files); it.hasNext();) {
        const auto m = it.next();
        QString path = m.captured(2).replace(QStringLiteral("''"), QStringLiteral("'"));
        // The server reads a '…' literal in the code page of its collation.
        if (m.capturedLength(1) == 0) path = toCodePage(path, collation_->load());
        if (!QFileInfo(path).isFile()) {
            return core::fail(QStringLiteral("Unable to open the physical file \"%1\". Operating "
                                             "system error 2: \"2(The system cannot find the file "
                                             "specified.)\".")
                                  .arg(path));
        }
    }
    VTRY_ASSIGN(Statement found,
                prepare(admin_, QStringLiteral("SELECT 1 FROM sys.databases WHERE name = ?")));
    const QByteArray utf8 = name.toUtf8();
    sqlite3_bind_text(found.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(found.get()) == SQLITE_ROW) {
        return core::fail(
            QStringLiteral("Database '%1' already exists. Choose a different database name.")
                .arg(name));
    }
    VTRY_ASSIGN(Statement insert,
                prepare(admin_, QStringLiteral("INSERT INTO sys.databases (name) VALUES (?)")));
    sqlite3_bind_text(insert.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) {
        return core::fail(QString::fromUtf8(sqlite3_errmsg(admin_)));
    }
    return {};
}

tds::CodePage LegacyStandIn::codePage(Collation collation) {
    return collation == Collation::ChinesePRC ? tds::CodePage::CP936 : tds::CodePage::CP1252;
}

void LegacyStandIn::setCollation(Collation collation) {
    collation_->store(collation);
}

// ---- LegacyTest ----

void LegacyTest::openLegacy(const QString& fixtureSql) {
    auto standin = LegacyStandIn::create(fixtureSql);
    ASSERT_TRUE(standin) << standin.error().text().toStdString();
    standin_ = *standin;
    door_.emplace(*standin_);
    ASSERT_TRUE(door_->status()) << door_->status().error().text().toStdString();
    auto pool = openPool();
    ASSERT_TRUE(pool) << pool.error().text().toStdString();
    pool_ = std::move(*pool);
}

void LegacyTest::TearDown() {
    pool_.reset();
    door_.reset();
    standin_.reset();
}

db::Endpoint LegacyTest::endpoint() {
    return {QStringLiteral("legacy.test"), 1433, LegacyStandIn::kUser, LegacyStandIn::kPassword,
            QStringLiteral("StoreDb")};
}

Result<std::unique_ptr<db::Pool>> LegacyTest::openPool() const {
    return db::OpenMSSQL(endpoint());
}

}  // namespace velmora::testing
