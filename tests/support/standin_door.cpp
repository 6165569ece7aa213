// The legacy stand-in behind its TDS door: each client connection is a
// SQLite connection set up as a server session, and each result column is
// described by the type SQL Server would give it.

#include "support/legacy_standin.h"
#include "support/server_convert.h"
#include "support/tsql_text.h"

#include <sqlite3.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace velmora::testing {

using core::Result;
using core::Status;
using tds::ServerType;
using Kind = tds::ServerType::Kind;

namespace {

using namespace tsql;

// An error as the server sends it. A column or a table the statement names
// that is not there is the server's error 207 or 208, in its words (SQLite
// says "no such column: X", "no such table: X"): a reader tells an older
// schema by that number. A qualified column ("mc.Mc_Foo") is taken as the
// table's missing column, as it is in the statements the program sends; the
// server would say 4104 ("The multi-part identifier … could not be bound.")
// for an alias the statement lacks. A message a test scripts in the server's
// words (failOn) carries the number too. Anything else is 50000.
tds::ServerError serverError(const QString& message) {
    static const QRegularExpression noColumn(
        QStringLiteral(R"(\Ano such column: (?:.*\.)?(.+)\z)"));
    static const QRegularExpression noTable(QStringLiteral(R"(\Ano such table: (.+)\z)"));
    static const QRegularExpression invalid(
        QStringLiteral(R"(\AInvalid (column|object) name '.*'\.\z)"));
    if (const auto m = noColumn.match(message); m.hasMatch()) {
        return tds::ServerError{207, 1, 16,
                                QStringLiteral("Invalid column name '%1'.").arg(m.captured(1))};
    }
    if (const auto m = noTable.match(message); m.hasMatch()) {
        return tds::ServerError{208, 1, 16,
                                QStringLiteral("Invalid object name '%1'.").arg(m.captured(1))};
    }
    if (const auto m = invalid.match(message); m.hasMatch()) {
        return tds::ServerError{m.captured(1) == u"column" ? 207 : 208, 1, 16, message};
    }
    return tds::ServerError{50000, 1, 16, message};
}

tds::ServerError serverError(const core::Error& e) {
    return serverError(e.text());
}

tds::ServerError sqliteError(sqlite3* h) {
    return serverError(QString::fromUtf8(sqlite3_errmsg(h)));
}

// A type as a declaration or a CONVERT names it; nullopt for one the door
// does not know. A length left out is SQL Server's default for CONVERT and
// CAST, 30.
std::optional<ServerType> parseServerType(QStringView name, tds::CodePage codePage) {
    return tds::convert::parseType(name, codePage);
}

bool isText(const ServerType& t) {
    return t.kind == Kind::NVarChar || t.kind == Kind::VarChar || t.kind == Kind::NText ||
           t.kind == Kind::Text;
}

// SQL Server's data type precedence, highest first, for the kinds here.
int precedence(Kind k) {
    static const std::array<Kind, 21> order = {Kind::DateTimeOffset,
                                               Kind::DateTime2,
                                               Kind::DateTime,
                                               Kind::SmallDateTime,
                                               Kind::Date,
                                               Kind::Time,
                                               Kind::Float,
                                               Kind::Real,
                                               Kind::Decimal,
                                               Kind::Money,
                                               Kind::SmallMoney,
                                               Kind::BigInt,
                                               Kind::Int,
                                               Kind::SmallInt,
                                               Kind::TinyInt,
                                               Kind::Bit,
                                               Kind::NText,
                                               Kind::Text,
                                               Kind::NVarChar,
                                               Kind::VarChar,
                                               Kind::VarBinary};
    return int(std::find(order.begin(), order.end(), k) - order.begin());
}

// The type of a CASE or COALESCE of branches of these types: the one of
// highest precedence, as long as the longest text among them.
ServerType combined(const std::vector<ServerType>& types) {
    ServerType out = types.front();
    for (const ServerType& t : types) {
        if (precedence(t.kind) < precedence(out.kind))
            out = ServerType{t.kind, out.length, t.precision, t.scale, t.codePage};
    }
    if (out.kind == Kind::NVarChar || out.kind == Kind::VarChar) {
        int length = 0;
        for (const ServerType& t : types) {
            if (!isText(t)) continue;
            if (t.length < 0) {
                length = -1;
                break;
            }
            // A varchar's bytes hold at most as many characters.
            length = std::max(length, t.length);
        }
        out.length = length == 0 ? 1 : length;
    }
    return out;
}

// The parts of a CASE's text (between CASE and END) that give its value: what
// follows each THEN and the ELSE.
std::vector<QStringView> caseResults(QStringView body) {
    std::vector<std::pair<qsizetype, int>> marks;  // position, 0 WHEN 1 THEN 2 ELSE
    walk(body, 0, [&](qsizetype i, int depth) {
        if (depth != 0) return false;
        if (isWordAt(body, i, u"WHEN")) marks.push_back({i, 0});
        if (isWordAt(body, i, u"THEN")) marks.push_back({i, 1});
        if (isWordAt(body, i, u"ELSE")) marks.push_back({i, 2});
        return false;
    });
    std::vector<QStringView> out;
    for (size_t k = 0; k < marks.size(); ++k) {
        if (marks[k].second == 0) continue;
        const qsizetype from = marks[k].first + 4;
        const qsizetype to = k + 1 < marks.size() ? marks[k + 1].first : body.size();
        out.push_back(body.sliced(from, to - from).trimmed());
    }
    return out;
}

// A plain column, possibly qualified or bracketed.
const QRegularExpression& columnRef() {
    static const QRegularExpression re(
        QStringLiteral(R"(\A(?:(?:\w+|\[[^\]]+\])\s*\.\s*)*(?:(\w+)|\[([^\]]+)\])\z)"));
    return re;
}

bool isColumnRef(QStringView expr) {
    return columnRef().match(expr).hasMatch();
}

struct SelectItem {
    QStringView expr;
    bool aliased = false;
};

// The text between the outermost SELECT [DISTINCT] and its FROM; empty when
// there is none, or it starts with TOP.
QStringView selectList(QStringView s) {
    const qsizetype select = topLevelWord(s, 0, u"SELECT");
    if (select < 0) return {};
    qsizetype start = select + 6;
    while (start < s.size() && s[start].isSpace()) ++start;
    for (QStringView word : {u"DISTINCT", u"ALL"}) {
        if (isWordAt(s, start, word)) start += word.size();
    }
    if (isWordAt(s, start, u"TOP")) return {};
    qsizetype end = topLevelWord(s, start, u"FROM");
    if (end < 0) end = s.size();
    return s.sliced(start, end - start);
}

// The select-list items of the outermost SELECT, or none when it has none or
// takes "*" (whose columns SQLite describes by their declarations).
std::vector<SelectItem> selectItems(QStringView s) {
    const QStringView list = selectList(s);
    if (list.trimmed().isEmpty()) return {};
    std::vector<SelectItem> items;
    for (QStringView item : splitArgs(list)) {
        const auto named = splitAtLastAs(item);
        items.push_back({(named ? named->expr : item).trimmed(), named.has_value()});
    }
    return items;
}

// The columns of the catalog views, as the server declares them.
QString catalogType(QStringView column) {
    static const std::pair<const char16_t*, const char16_t*> columns[] = {
        {u"TABLE_CATALOG", u"nvarchar(128)"},   {u"TABLE_SCHEMA", u"nvarchar(128)"},
        {u"TABLE_NAME", u"nvarchar(128)"},      {u"TABLE_TYPE", u"varchar(10)"},
        {u"COLUMN_NAME", u"nvarchar(128)"},     {u"ORDINAL_POSITION", u"int"},
        {u"COLUMN_DEFAULT", u"nvarchar(4000)"}, {u"IS_NULLABLE", u"varchar(3)"},
        {u"DATA_TYPE", u"nvarchar(128)"},       {u"database_id", u"int"},
    };
    for (const auto& [name, type] : columns) {
        if (column.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(type);
    }
    return {};
}

class ResultTyping {
public:
    ResultTyping(const QString& statement, tds::CodePage codePage,
                 std::function<QString(QStringView, const QString&)> declared)
        : statement_(statement), codePage_(codePage), declared_(std::move(declared)) {}

    // The type of one select-list expression; nullopt when the door cannot
    // tell it.
    Result<std::optional<ServerType>> of(QStringView expr) const {
        expr = expr.trimmed();
        while (expr.startsWith(u'(') && matchingParen(expr, 0) == expr.size() - 1) {
            expr = expr.sliced(1, expr.size() - 2).trimmed();
        }
        // A subquery as a value: its one column.
        if (isWordAt(expr, 0, u"SELECT")) {
            const std::vector<SelectItem> items = selectItems(expr);
            if (items.size() != 1) return std::optional<ServerType>();
            return of(items.front().expr);
        }
        if (auto arithmetic = operation(expr)) return *arithmetic;
        static const QRegularExpression number(QStringLiteral(R"(\A-?([0-9]*)(?:\.([0-9]*))?\z)"));
        if (expr.compare(u"NULL", Qt::CaseInsensitive) == 0) return ServerType{Kind::Int};
        if (const auto m = number.match(expr); m.hasMatch() && !expr.isEmpty() && expr != u"-") {
            if (!m.hasCaptured(2)) {
                const qint64 v = expr.toLongLong();
                return ServerType{v > 2147483647 || v < -2147483648LL ? Kind::BigInt : Kind::Int};
            }
            ServerType t{Kind::Decimal};
            t.scale = int(m.capturedLength(2));
            t.precision = std::max(1, int(m.capturedLength(1)) + t.scale);
            return t;
        }
        if (expr.startsWith(u'\'') && skipOpaque(expr, 0) == expr.size()) {
            return literal(expr, false);
        }
        if ((expr.startsWith(u'N') || expr.startsWith(u'n')) && expr.size() > 1 &&
            expr[1] == u'\'' && skipOpaque(expr, 1) == expr.size()) {
            return literal(expr.sliced(1), true);
        }
        if (const auto m = columnRef().match(expr); m.hasMatch()) {
            const QStringView name = m.hasCaptured(1) ? m.capturedView(1) : m.capturedView(2);
            QString decl = declared_(name, statement_);
            if (decl.isEmpty()) decl = catalogType(name);
            if (decl.isEmpty()) return derivedColumn(name);
            return parseServerType(decl, codePage_);
        }
        if (isWordAt(expr, 0, u"CASE") && expr.endsWith(u"END", Qt::CaseInsensitive)) {
            std::vector<ServerType> types;
            for (QStringView part : caseResults(expr.sliced(4, expr.size() - 7))) {
                if (part.compare(u"NULL", Qt::CaseInsensitive) == 0) continue;
                VTRY_ASSIGN(std::optional<ServerType> t, of(part));
                if (!t) return std::optional<ServerType>();
                types.push_back(*t);
            }
            if (types.empty()) return ServerType{Kind::Int};
            return combined(types);
        }
        static const QRegularExpression call(QStringLiteral(R"(\A(\w+)\s*\()"));
        const auto m = call.match(expr);
        if (!m.hasMatch() || matchingParen(expr, m.capturedEnd() - 1) != expr.size() - 1) {
            return std::optional<ServerType>();
        }
        const QString name = m.captured(1).toUpper();
        const QStringView inner = expr.sliced(m.capturedEnd(), expr.size() - m.capturedEnd() - 1);
        return callType(name, inner);
    }

private:
    // A column no table declares: a column of a derived table, "(SELECT …
    // AS name …) alias", of the statement.
    Result<std::optional<ServerType>> derivedColumn(QStringView name) const {
        const QStringView all(statement_);
        for (qsizetype i = 0; i < all.size(); ++i) {
            const qsizetype j = skipOpaque(all, i);
            if (j != i) {
                i = j - 1;
                continue;
            }
            if (all[i] != u'(') continue;
            qsizetype k = i + 1;
            while (k < all.size() && all[k].isSpace()) ++k;
            if (!isWordAt(all, k, u"SELECT")) continue;
            const qsizetype close = matchingParen(all, i);
            if (close < 0) break;
            const QStringView inner = all.sliced(i + 1, close - i - 1);
            for (QStringView item : splitArgs(selectList(inner))) {
                // Only an alias names an expression; a plain column the
                // schema declares is found by its declaration.
                const auto named = splitAtLastAs(item);
                if (!named || named->name.compare(name, Qt::CaseInsensitive) != 0) continue;
                if (++depth_ > 8) return std::optional<ServerType>();
                auto type = of(named->expr);
                --depth_;
                return type;
            }
        }
        return std::optional<ServerType>();
    }

    // An expression of + - * / / outside parentheses: SQL Server's type of the
    // result, or nullopt when `expr` has no such operator.
    std::optional<Result<std::optional<ServerType>>> operation(QStringView expr) const {
        // The last operator of the lowest precedence splits it; a sign (an
        // operator at the start or after another) does not.
        qsizetype at = -1;
        bool additive = false;
        bool afterOperand = false;
        walk(expr, 0, [&](qsizetype i, int depth) {
            const QChar c = expr[i];
            if (depth != 0) return false;
            if (c == u'+' || c == u'-' || c == u'*' || c == u'/') {
                const bool plus = c == u'+' || c == u'-';
                if (afterOperand && (plus || !additive)) {
                    at = i;
                    additive = additive || plus;
                }
                afterOperand = false;
            } else if (!c.isSpace()) {
                afterOperand = true;
            }
            return false;
        });
        if (at < 0) return std::nullopt;
        const QChar op = expr[at];
        auto left = of(expr.first(at));
        if (!left || !*left) return left;
        auto right = of(expr.sliced(at + 1));
        if (!right || !*right) return right;
        const ServerType a = **left, b = **right;
        if (op == u'+' && isText(a) && isText(b)) {
            ServerType t = combined({a, b});
            t.length = a.length < 0 || b.length < 0 ? -1 : a.length + b.length;
            return Result<std::optional<ServerType>>(t);
        }
        if (isText(a) || isText(b)) return Result<std::optional<ServerType>>(std::nullopt);
        ServerType t = combined({a, b});
        if (t.kind != Kind::Decimal) return Result<std::optional<ServerType>>(t);
        auto digits = [](const ServerType& x) {
            switch (x.kind) {
                case Kind::Decimal:
                    return std::pair{x.precision, x.scale};
                case Kind::BigInt:
                    return std::pair{19, 0};
                case Kind::Int:
                    return std::pair{10, 0};
                case Kind::SmallInt:
                    return std::pair{5, 0};
                case Kind::Money:
                    return std::pair{19, 4};
                case Kind::SmallMoney:
                    return std::pair{10, 4};
                default:
                    return std::pair{3, 0};
            }
        };
        const auto [p1, s1] = digits(a);
        const auto [p2, s2] = digits(b);
        if (op == u'*') {
            t.precision = p1 + p2 + 1;
            t.scale = s1 + s2;
        } else if (op == u'/') {
            t.scale = std::max(6, s1 + p2 + 1);
            t.precision = p1 - s1 + s2 + t.scale;
        } else {
            t.scale = std::max(s1, s2);
            t.precision = t.scale + std::max(p1 - s1, p2 - s2) + 1;
        }
        if (t.precision > 38) {
            t.scale = std::max(std::min(t.scale, 6), t.scale - (t.precision - 38));
            t.precision = 38;
        }
        return Result<std::optional<ServerType>>(t);
    }

    ServerType literal(QStringView quoted, bool unicode) const {
        const QString text = quoted.sliced(1, quoted.size() - 2)
                                 .toString()
                                 .replace(QStringLiteral("''"), QStringLiteral("'"));
        ServerType t{unicode ? Kind::NVarChar : Kind::VarChar};
        t.codePage = codePage_;
        qsizetype length = text.size();
        if (!unicode && codePage_ == tds::CodePage::CP936) {
            length = 0;
            for (QChar c : text) length += c.unicode() < 0x80 ? 1 : 2;
        }
        t.length = int(std::max<qsizetype>(1, length));
        return t;
    }

    Result<std::optional<ServerType>> callType(const QString& name, QStringView inner) const {
        const QList<QStringView> args = splitArgs(inner);
        auto argType = [&](int i) -> Result<std::optional<ServerType>> {
            if (i >= args.size()) return std::optional<ServerType>();
            return of(args[i]);
        };
        if (name == u"CONVERT" && args.size() >= 2) {
            return parseServerType(args[0].trimmed(), codePage_);
        }
        if (name == u"CAST") {
            const auto parts = splitAtLastAs(inner);
            if (!parts) return std::optional<ServerType>();
            return parseServerType(parts->name, codePage_);
        }
        if (name == u"COUNT") return ServerType{Kind::Int};
        if (name == u"COUNT_BIG") return ServerType{Kind::BigInt};
        if (name == u"LEN" || name == u"DATALENGTH") return ServerType{Kind::Int};
        if (name == u"GETDATE") return ServerType{Kind::DateTime};
        if (name == u"ISNULL" || name == u"MIN" || name == u"MAX") return argType(0);
        if (name == u"LTRIM" || name == u"RTRIM" || name == u"UPPER" || name == u"LOWER" ||
            name == u"TRIM") {
            VTRY_ASSIGN(std::optional<ServerType> t, argType(0));
            if (t && (t->kind == Kind::NText || t->kind == Kind::Text)) {
                return core::fail(
                    QStringLiteral("Argument data type %1 is invalid for argument 1 of %2 "
                                   "function.")
                        .arg(t->kind == Kind::NText ? u"ntext" : u"text", name.toLower()));
            }
            return t;
        }
        if (name == u"SUBSTRING" || name == u"LEFT" || name == u"RIGHT") {
            VTRY_ASSIGN(std::optional<ServerType> t, argType(0));
            if (!t || !isText(*t)) return t;
            if (t->kind == Kind::NText) t->kind = Kind::NVarChar;
            if (t->kind == Kind::Text) t->kind = Kind::VarChar;
            // A literal length keeps the result within it, as the server
            // describes it.
            const QStringView count = args.value(name == u"SUBSTRING" ? 2 : 1).trimmed();
            bool literal = false;
            const int n = count.toInt(&literal);
            if (literal && n > 0 && (t->length < 0 || n < t->length)) t->length = n;
            return t;
        }
        if (name == u"REPLACE") {
            VTRY_ASSIGN(std::optional<ServerType> t, argType(0));
            if (!t || !isText(*t)) return t;
            const bool unicode = t->kind == Kind::NVarChar || t->kind == Kind::NText;
            if (t->length >= 0) t->length = unicode ? 4000 : 8000;
            t->kind = unicode ? Kind::NVarChar : Kind::VarChar;
            return t;
        }
        if (name == u"SUM" || name == u"AVG") {
            VTRY_ASSIGN(std::optional<ServerType> t, argType(0));
            if (!t) return t;
            switch (t->kind) {
                case Kind::TinyInt:
                case Kind::SmallInt:
                case Kind::Bit:
                    return ServerType{Kind::Int};
                // The server sums a real as a float and smallmoney as money.
                case Kind::Real:
                    return ServerType{Kind::Float};
                case Kind::SmallMoney:
                    return ServerType{Kind::Money};
                case Kind::Decimal:
                    t->precision = 38;
                    if (name == u"AVG") t->scale = std::max(t->scale, 6);
                    return t;
                default:
                    return t;
            }
        }
        if (name == u"COALESCE") {
            std::vector<ServerType> types;
            for (int i = 0; i < args.size(); ++i) {
                if (args[i].trimmed().compare(u"NULL", Qt::CaseInsensitive) == 0) continue;
                VTRY_ASSIGN(std::optional<ServerType> t, argType(i));
                if (!t) return t;
                types.push_back(*t);
            }
            if (types.empty()) return std::optional<ServerType>();
            return combined(types);
        }
        return std::optional<ServerType>();
    }

    const QString& statement_;
    mutable int depth_ = 0;  // derived tables within derived tables
    tds::CodePage codePage_;
    std::function<QString(QStringView, const QString&)> declared_;
};

// A statement's "@P1", "@P2" … (FreeTDS's names for the client's markers)
// as "?", and the names in the order they occur.
struct Markers {
    QString text;
    std::vector<QString> names;
    std::vector<QString> keys;  // the names in lower case, as values are found
};

Markers markers(const QString& sql) {
    Markers out;
    out.text = mapCode(sql, [&](QStringView code) {
        QString mapped;
        for (qsizetype i = 0; i < code.size();) {
            if (code[i] != u'@' || i + 1 == code.size() || !isIdentStart(code[i + 1])) {
                mapped += code[i++];
                continue;
            }
            qsizetype end = i + 1;
            while (end < code.size() && isIdentPart(code[end])) ++end;
            out.names.push_back(code.sliced(i, end - i).toString());
            out.keys.push_back(out.names.back().toLower());
            mapped += u'?';
            i = end;
        }
        return mapped;
    });
    return out;
}

// The values in the order their markers occur, as the stand-in takes them.
Result<std::vector<const tds::Param*>> inMarkerOrder(const Markers& markers,
                                                     const std::vector<tds::Param>& params) {
    QHash<QString, const tds::Param*> byName;
    for (const tds::Param& p : params) byName.insert(p.name.toLower(), &p);
    std::vector<const tds::Param*> ordered;
    ordered.reserve(markers.keys.size());
    for (size_t i = 0; i < markers.keys.size(); ++i) {
        const tds::Param* p = byName.value(markers.keys[i]);
        if (!p) {
            return core::fail(
                QStringLiteral("Must declare the scalar variable \"%1\".").arg(markers.names[i]));
        }
        ordered.push_back(p);
    }
    return ordered;
}

Status bindParams(sqlite3* h, sqlite3_stmt* stmt, const std::vector<const tds::Param*>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const int at = int(i + 1);
        const tds::Value& v = params[i]->value;
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<qint64>(&v)) {
            rc = sqlite3_bind_int64(stmt, at, *n);
        } else if (const auto* d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt, at, *d);
        } else if (const auto* t = std::get_if<QString>(&v)) {
            const QByteArray utf8 = t->toUtf8();
            rc = sqlite3_bind_text(stmt, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (const auto* b = std::get_if<QByteArray>(&v)) {
            rc = sqlite3_bind_blob(stmt, at, b->constData(), int(b->size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(stmt, at);
        }
        if (rc != SQLITE_OK) return core::fail(QString::fromUtf8(sqlite3_errmsg(h)));
    }
    return {};
}

tds::Value columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        case SQLITE_TEXT:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                     sqlite3_column_bytes(stmt, i));
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                              sqlite3_column_bytes(stmt, i));
        default:
            return std::monostate{};
    }
}

}  // namespace

// One client connection: a SQLite connection set up as a server session.
class DoorSession : public tds::Session {
public:
    DoorSession(std::shared_ptr<LegacyStandIn> standin, sqlite3* h, QString database)
        : standin_(std::move(standin)), h_(h), database_(std::move(database)) {}
    ~DoorSession() override {
        kept_.clear();
        schemaVersion_.reset();
        sqlite3_close_v2(h_);
    }

    tds::Reply<tds::Answer> execute(const QString& sql,
                                    const std::vector<tds::Param>& params) override {
        return run(sql, params, true);
    }

    tds::Reply<std::vector<tds::Column>> describe(const QString& sql,
                                                  const std::vector<tds::Param>& params) override {
        auto answer = run(sql, params, false);
        if (!answer) return std::unexpected(answer.error());
        if (!answer->rows) return std::vector<tds::Column>();
        return answer->rows->columns;
    }

    QString database() const override { return database_; }
    tds::CodePage codePage() const override {
        return LegacyStandIn::codePage(standin_->collation_->load());
    }

private:
    using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

    // A text as the session keeps it between executions, as a server keeps
    // a statement's plan: what the stand-in makes of a text (its markers, its
    // rewrite, the statement prepared from it, its columns' types) stays the
    // same while the collation and the schema do.
    struct Kept {
        Markers markers;
        Statement statement{nullptr, &sqlite3_finalize};
        tds::CodePage codePage = tds::CodePage::CP936;  // the collation's
        int schema = 0;                                 // SQLite's schema cookie
        std::optional<std::vector<tds::Column>> columns;
    };
    // A connection that sends more texts starts over.
    static constexpr size_t kKeptTexts = 256;

    tds::Reply<tds::Answer> run(const QString& sql, const std::vector<tds::Param>& params,
                                bool step) {
        // The driver's transaction requests, which the door hands on as
        // these texts: session control, like the pool's BEGIN and COMMIT in
        // process, so neither logged nor failed by failOn.
        static const QRegularExpression control(
            QStringLiteral(R"(\A(?:BEGIN|COMMIT|ROLLBACK) TRANSACTION\z)"));
        if (params.empty() && control.match(sql).hasMatch()) {
            if (sqlite3_exec(h_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                return std::unexpected(sqliteError(h_));
            return tds::Answer{};
        }
        Kept& kept = keep(sql);
        auto ordered = inMarkerOrder(kept.markers, params);
        if (!ordered) return std::unexpected(serverError(ordered.error()));
        auto runs = standin_->admit(kept.markers.text);
        if (!runs) return std::unexpected(serverError(runs.error()));
        if (!*runs) return tds::Answer{std::nullopt, 0};
        auto prepared = prepare(kept);
        if (!prepared) return std::unexpected(prepared.error());
        sqlite3_stmt* stmt = *prepared;
        if (auto st = bindParams(h_, stmt, *ordered); !st)
            return std::unexpected(serverError(st.error()));
        const int count = sqlite3_column_count(stmt);
        if (count == 0) {
            if (!step) return tds::Answer{};
            int rc = sqlite3_step(stmt);
            while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
            const tds::Reply<tds::Answer> done =
                rc == SQLITE_DONE
                    ? tds::Reply<tds::Answer>(tds::Answer{std::nullopt, sqlite3_changes64(h_)})
                    : std::unexpected(sqliteError(h_));
            sqlite3_reset(stmt);
            return done;
        }
        if (!kept.columns) {
            auto columns = describeColumns(stmt, kept.markers.text);
            if (!columns) return std::unexpected(serverError(columns.error()));
            kept.columns = std::move(*columns);
        }
        tds::Answer answer;
        answer.rows = tds::Rows{*kept.columns, {}};
        if (step) {
            answer.rows->more = [this, stmt, count](const tds::RowWriter& write) {
                return produce(stmt, count, write);
            };
        }
        return answer;
    }

    Kept& keep(const QString& sql) {
        const auto it = kept_.find(sql);
        if (it != kept_.end()) return it->second;
        if (kept_.size() >= kKeptTexts) kept_.clear();
        Kept& kept = kept_[sql];
        kept.markers = markers(sql);
        return kept;
    }

    // The kept text's statement, ready to bind: prepared again from a new
    // rewrite when the collation or the schema changed.
    tds::Reply<sqlite3_stmt*> prepare(Kept& kept) {
        const tds::CodePage page = codePage();
        const auto schema = schemaCookie();
        if (!schema) return std::unexpected(schema.error());
        if (kept.statement && kept.codePage == page && kept.schema == *schema) {
            sqlite3_reset(kept.statement.get());
            sqlite3_clear_bindings(kept.statement.get());
            return kept.statement.get();
        }
        kept.statement.reset();
        kept.columns.reset();
        // SQLite compiles against the schema its connection read last, and
        // notices another connection's change only when a statement runs: the
        // columns would be described by the old one. A statement run first
        // makes it read the schema anew.
        sqlite3_exec(h_, "SELECT 1 FROM main.sqlite_schema LIMIT 0", nullptr, nullptr, nullptr);
        const QByteArray utf8 = standin_->rewritten(kept.markers.text, false).toUtf8();
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(h_, utf8.constData(), int(utf8.size()), &raw, nullptr) != SQLITE_OK)
            return std::unexpected(sqliteError(h_));
        kept.statement.reset(raw);
        kept.codePage = page;
        kept.schema = *schema;
        return raw;
    }

    // The rows of a result, each written as SQLite steps to it.
    std::optional<tds::ServerError> produce(sqlite3_stmt* stmt, int count,
                                            const tds::RowWriter& write) {
        std::vector<tds::Value> row(static_cast<size_t>(count));
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int i = 0; i < count; ++i) row[size_t(i)] = columnValue(stmt, i);
            if (!write(row)) break;
        }
        const auto failed =
            rc == SQLITE_DONE || rc == SQLITE_ROW ? std::nullopt : std::optional(sqliteError(h_));
        sqlite3_reset(stmt);
        return failed;
    }

    // SQLite's schema cookie, which every change of the schema moves, by
    // whichever connection.
    tds::Reply<int> schemaCookie() {
        if (!schemaVersion_) {
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v2(h_, "PRAGMA main.schema_version", -1, &raw, nullptr) !=
                SQLITE_OK)
                return std::unexpected(sqliteError(h_));
            schemaVersion_.reset(raw);
        }
        sqlite3_stmt* stmt = schemaVersion_.get();
        const int rc = sqlite3_step(stmt);
        const int version = sqlite3_column_int(stmt, 0);
        const auto failed = rc == SQLITE_ROW ? std::nullopt : std::optional(sqliteError(h_));
        sqlite3_reset(stmt);
        if (failed) return std::unexpected(*failed);
        return version;
    }

    // Each column as the server describes it: a table column by its
    // declaration, an expression by what the server's rules give it.
    Result<std::vector<tds::Column>> describeColumns(sqlite3_stmt* stmt,
                                                     const QString& statement) const {
        const tds::CodePage page = codePage();
        const std::vector<SelectItem> items = selectItems(statement);
        const ResultTyping typing(statement, page, [this](QStringView column, const QString& st) {
            return standin_->declaredType(column, st);
        });
        const int count = sqlite3_column_count(stmt);
        std::vector<tds::Column> out;
        for (int i = 0; i < count; ++i) {
            tds::Column c;
            c.name = QString::fromUtf8(sqlite3_column_name(stmt, i));
            std::optional<ServerType> type;
            if (const char* decl = sqlite3_column_decltype(stmt, i)) {
                type = parseServerType(QString::fromUtf8(decl), page);
            }
            const bool aligned = items.size() == size_t(count);
            if (!type && aligned) {
                VTRY_ASSIGN(type, typing.of(items[size_t(i)].expr));
            }
            // The server names an expression only by its alias; SQLite by its text.
            if (aligned && !items[size_t(i)].aliased && !isColumnRef(items[size_t(i)].expr)) {
                c.name.clear();
            }
            if (!type) {
                return core::fail(QStringLiteral("legacy stand-in: the door cannot tell the "
                                                 "server type of result column %1 (%2)")
                                      .arg(i + 1)
                                      .arg(c.name));
            }
            c.type = *type;
            out.push_back(std::move(c));
        }
        return out;
    }

    std::shared_ptr<LegacyStandIn> standin_;
    sqlite3* h_;
    QString database_;
    std::map<QString, Kept> kept_;  // by the text as it came
    Statement schemaVersion_{nullptr, &sqlite3_finalize};
};

class DoorBackend : public tds::Backend {
public:
    explicit DoorBackend(std::shared_ptr<LegacyStandIn> standin) : standin_(std::move(standin)) {}

    tds::Reply<std::unique_ptr<tds::Session>> open(const tds::Login& login) override {
        if (auto st = standin_->checkLogin(login); !st) {
            return std::unexpected(tds::ServerError{18456, 1, 14, st.error().text()});
        }
        auto h = standin_->openDoorConnection(login.database);
        if (!h) return std::unexpected(serverError(h.error()));
        return std::make_unique<DoorSession>(standin_, *h, login.database);
    }

private:
    std::shared_ptr<LegacyStandIn> standin_;
};

std::optional<ServerType> LegacyStandIn::expressionType(QStringView expr,
                                                        const QString& statement) const {
    const tds::CodePage page =
        collation_->load() == Collation::ChinesePRC ? tds::CodePage::CP936 : tds::CodePage::CP1252;
    const ResultTyping typing(statement, page, [this](QStringView column, const QString& st) {
        return declaredType(column, st);
    });
    auto type = typing.of(expr);
    return type ? *type : std::nullopt;
}

Result<std::unique_ptr<tds::Door>> LegacyStandIn::openDoor() {
    return tds::Door::start(std::make_shared<DoorBackend>(shared_from_this()));
}

Status LegacyStandIn::checkLogin(const tds::Login& login) const {
    QMutexLocker lock(&mutex_);
    if (connectError_) return core::fail(*connectError_);
    if (login.user != user_ || login.password != password_) {
        return core::fail(QStringLiteral("Login failed for user '%1'.").arg(login.user));
    }
    return {};
}

void LegacyStandIn::setLogin(const QString& user, const QString& password) {
    QMutexLocker lock(&mutex_);
    user_ = user;
    password_ = password;
}

namespace {

// Every endpoint leads to the door; the rest of it goes as given.
class DoorConnector : public db::LegacyConnector {
public:
    explicit DoorConnector(quint16 port) : port_(port), production_(db::odbcConnector()) {}
    // The server as the program was given it: its form is checked and the
    // driver chosen as at a store, before the door is dialled instead.
    core::Result<QString> driverFor(const db::Endpoint& server) override {
        return production_->driverFor(server);
    }
    Status connect(const QString& connName, const db::Endpoint& server) override {
        db::Endpoint atDoor = server;
        atDoor.host = QStringLiteral("127.0.0.1");
        atDoor.port = port_;
        return production_->connect(connName, atDoor);
    }

private:
    quint16 port_;
    std::shared_ptr<db::LegacyConnector> production_;
};

}  // namespace

LegacyStandIn::DoorInstallation::DoorInstallation(LegacyStandIn& standin) {
    auto door = standin.openDoor();
    if (!door) {
        status_ = core::fail(door.error());
        return;
    }
    door_ = std::move(*door);
    db::setLegacyConnector(std::make_shared<DoorConnector>(door_->port()));
}

LegacyStandIn::DoorInstallation::~DoorInstallation() {
    if (door_) db::setLegacyConnector(nullptr);
}

}  // namespace velmora::testing
