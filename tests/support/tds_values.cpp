#include "support/tds_values.h"

#include "core/gofmt.h"
#include "support/codepage.h"
#include "support/server_convert.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace velmora::testing::tds::values {

namespace {

using core::gofmt;
using u128 = unsigned __int128;

// TYPE_INFO type numbers. The fixed types carry no length; the N types a
// one-byte length, and the var types a two-byte one (0xFFFF: PLP).
constexpr quint8 kNullType = 0x1F, kImage = 0x22, kText = 0x23, kIntN = 0x26, kDateN = 0x28,
                 kTimeN = 0x29, kDateTime2N = 0x2A, kDateTimeOffsetN = 0x2B, kInt1 = 0x30,
                 kBit = 0x32, kInt2 = 0x34, kInt4 = 0x38, kSmallDateTime = 0x3A, kFlt4 = 0x3B,
                 kMoney = 0x3C, kDateTime = 0x3D, kFlt8 = 0x3E, kNText = 0x63, kBitN = 0x68,
                 kDecimalN = 0x6A, kNumericN = 0x6C, kFltN = 0x6D, kMoneyN = 0x6E,
                 kDateTimeN = 0x6F, kSmallMoney = 0x7A, kInt8 = 0x7F, kBigVarBinary = 0xA5,
                 kBigVarChar = 0xA7, kBigBinary = 0xAD, kBigChar = 0xAF, kNVarChar = 0xE7,
                 kNChar = 0xEF;

constexpr quint16 kPlpLength = 0xFFFF;
constexpr quint16 kCharBinNull = 0xFFFF;
constexpr quint64 kPlpNull = ~quint64(0);
constexpr quint64 kPlpUnknownLength = ~quint64(0) - 1;
// The server sends a PLP value in chunks; the client must join them.
constexpr qsizetype kPlpChunk = 8000;

// datetime and smalldatetime count days from 1900-01-01, the newer types
// from 0001-01-01.
const qint64 kJulian1900 = QDate(1900, 1, 1).toJulianDay();
const qint64 kJulian0001 = QDate(1, 1, 1).toJulianDay();

// ---- Code pages ----

bool isLeadByte(quint8 b, CodePage cp) {
    return cp == CodePage::CP936 && b >= 0x81 && b <= 0xFE;
}
bool isTrailByte(quint8 b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// The end of the longest start of code-page bytes within `limit` bytes that
// ends on a character's edge.
qsizetype codePageFit(const QByteArray& b, qsizetype limit, CodePage cp) {
    if (limit >= b.size()) return b.size();
    qsizetype end = 0;
    while (end < b.size()) {
        const qsizetype width = isLeadByte(quint8(b[end]), cp) ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return end;
}

// The UTF-16 units of the longest start of `s` within `units` that splits
// no surrogate pair.
qsizetype unitsFit(const QString& s, qsizetype units) {
    if (units >= s.size()) return s.size();
    qsizetype end = std::max<qsizetype>(units, 0);
    if (end > 0 && s[end - 1].isHighSurrogate()) --end;
    return end;
}

// The bytes of the first `units` UTF-16 units of `s`, where they are.
QByteArrayView utf16Bytes(const QString& s, qsizetype units) {
    return QByteArrayView(reinterpret_cast<const char*>(s.utf16()), units * 2);
}

// ---- Writing values ----

// A binary value in a text column: the server converts none implicitly.
ServerError fromBinary(const ServerType& to) {
    return ServerError{257, 3, 16,
                       gofmt("Implicit conversion from data type varbinary to %s is not "
                             "allowed. Use the CONVERT function to run this query.",
                             convert::typeName(to))};
}

int decimalBytes(int precision) {
    return precision <= 9 ? 4 : precision <= 19 ? 8 : precision <= 28 ? 12 : 16;
}

bool isLarge(const ServerType& t) {
    using K = ServerType::Kind;
    return t.kind == K::NText || t.kind == K::Text || t.length < 0;
}

void writePlp(wire::Writer& w, QByteArrayView b) {
    w.u64(quint64(b.size()));
    for (qsizetype at = 0; at < b.size(); at += kPlpChunk) {
        const qsizetype n = std::min(kPlpChunk, b.size() - at);
        w.u32(quint32(n));
        w.bytes(b.constData() + at, n);
    }
    w.u32(0);
}

// A var type's bytes: PLP for max, else a two-byte length.
void writeVar(wire::Writer& w, const ServerType& t, QByteArrayView b) {
    if (t.length < 0) return writePlp(w, b);
    w.u16(quint16(b.size()));
    w.bytes(b);
}

// text and ntext: the text pointer and time stamp, then the bytes.
void writeLong(wire::Writer& w, QByteArrayView b) {
    static const QByteArray pointer(16, '\x7f');
    w.u8(quint8(pointer.size()));
    w.bytes(pointer);
    w.u64(0);
    w.u32(quint32(b.size()));
    w.bytes(b);
}

void writeNull(wire::Writer& w, const ServerType& t) {
    using K = ServerType::Kind;
    switch (t.kind) {
        case K::NVarChar:
        case K::VarChar:
        case K::VarBinary:
            if (t.length < 0) return w.u64(kPlpNull);
            return w.u16(kCharBinNull);
        case K::NText:
        case K::Text:
            return w.u8(0);
        default:
            return w.u8(0);  // an N type of length 0
    }
}

bool hasFixedForm(ServerType::Kind k) {
    using K = ServerType::Kind;
    return k == K::TinyInt || k == K::SmallInt || k == K::Int || k == K::BigInt || k == K::Bit ||
           k == K::Float || k == K::Real || k == K::Money || k == K::SmallMoney ||
           k == K::DateTime || k == K::SmallDateTime;
}

// time, datetime2 and datetimeoffset: the time of day in 10^-scale s units,
// in 3, 4 or 5 bytes by the scale.
int timeBytes(int scale) {
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

int integerWidth(ServerType::Kind k) {
    using K = ServerType::Kind;
    return k == K::TinyInt ? 1 : k == K::SmallInt ? 2 : k == K::Int ? 4 : 8;
}

// A type of a fixed form for a NOT NULL column and an N form, with its
// length, for a column that may be NULL.
void writeFixedOrN(wire::Writer& w, bool nullable, quint8 fixed, quint8 nType, int width) {
    w.u8(nullable ? nType : fixed);
    if (nullable) w.u8(quint8(width));
}

void writeInteger(wire::Writer& w, qint64 n, int width) {
    for (int i = 0; i < width; ++i) w.u8(quint8((quint64(n) >> (8 * i)) & 0xff));
}

// ---- Reading parameters ----

QString moneyText(qint64 tenThousandths) {
    const bool negative = tenThousandths < 0;
    const u128 magnitude = negative ? u128(-(tenThousandths + 1)) + 1 : u128(tenThousandths);
    return convert::text(convert::Exact{negative, magnitude, 4});
}

QString dayText(qint64 julianDay) {
    return QDate::fromJulianDay(julianDay).toString(QStringLiteral("yyyy-MM-dd"));
}

QString clockText(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString dateTimeText(qint32 days, quint32 ticks) {
    const qint64 ms = (qint64(ticks) * 10 + 1) / 3;
    return dayText(kJulian1900 + days) + u' ' + clockText(ms / 1000) +
           QStringLiteral(".%1").arg(ms % 1000, 3, 10, QChar(u'0'));
}

// datetime2: the fraction in its scale's digits, at least the milliseconds.
QString dateTime2Text(qint64 julianDay, quint64 units, int scale) {
    quint64 perSecond = 1;
    for (int i = 0; i < scale; ++i) perSecond *= 10;
    QString fraction =
        QStringLiteral("%1").arg(units % perSecond * (10'000'000 / perSecond), 7, 10, QChar(u'0'));
    while (fraction.size() > 3 && fraction.endsWith(u'0')) fraction.chop(1);
    return dayText(julianDay) + u' ' + clockText(qint64(units / perSecond)) + u'.' + fraction;
}

quint64 readUnsigned(wire::Reader& r, int width) {
    quint64 v = 0;
    for (int i = 0; i < width; ++i) v |= quint64(r.u8()) << (8 * i);
    return v;
}

qint64 readSigned(wire::Reader& r, int width) {
    const quint64 v = readUnsigned(r, width);
    const int shift = 64 - 8 * width;
    return qint64(v << shift) >> shift;
}

// The numbers and dates of a fixed width or of an N type, whose TYPE_INFO
// gives the width (0 here).
enum class Family { Integer, Bit, Float, Money, DateTime };
struct NumberType {
    Family family;
    int width;
};

std::optional<NumberType> numberType(quint8 type) {
    switch (type) {
        case kIntN:
            return NumberType{Family::Integer, 0};
        case kInt1:
            return NumberType{Family::Integer, 1};
        case kInt2:
            return NumberType{Family::Integer, 2};
        case kInt4:
            return NumberType{Family::Integer, 4};
        case kInt8:
            return NumberType{Family::Integer, 8};
        case kBitN:
            return NumberType{Family::Bit, 0};
        case kBit:
            return NumberType{Family::Bit, 1};
        case kFltN:
            return NumberType{Family::Float, 0};
        case kFlt4:
            return NumberType{Family::Float, 4};
        case kFlt8:
            return NumberType{Family::Float, 8};
        case kMoneyN:
            return NumberType{Family::Money, 0};
        case kSmallMoney:
            return NumberType{Family::Money, 4};
        case kMoney:
            return NumberType{Family::Money, 8};
        case kDateTimeN:
            return NumberType{Family::DateTime, 0};
        case kSmallDateTime:
            return NumberType{Family::DateTime, 4};
        case kDateTime:
            return NumberType{Family::DateTime, 8};
        default:
            return std::nullopt;
    }
}

ServerType::Kind integerKind(int width) {
    using K = ServerType::Kind;
    return width == 1 ? K::TinyInt : width == 2 ? K::SmallInt : width == 4 ? K::Int : K::BigInt;
}

QByteArray readPlp(wire::Reader& r, bool& null) {
    const quint64 total = r.u64();
    null = total == kPlpNull;
    QByteArray out;
    if (null) return out;
    if (total != kPlpUnknownLength && total < quint64(r.left())) out.reserve(qsizetype(total));
    while (r.ok()) {
        const quint32 n = r.u32();
        if (n == 0) break;
        out += r.bytes(n);
    }
    return out;
}

// A var type's value: PLP when its declared length is 0xFFFF.
QByteArray readVar(wire::Reader& r, bool plp, bool& null) {
    if (plp) return readPlp(r, null);
    const quint16 n = r.u16();
    null = n == kCharBinNull;
    return null ? QByteArray() : r.bytes(n);
}

ServerError unknownType(int ordinal, const QString& name, quint8 type) {
    return ServerError{8009, 1, 16,
                       gofmt("The incoming tabular data stream (TDS) remote procedure call (RPC) "
                             "protocol stream is incorrect. Parameter %d (\"%s\"): Data type "
                             "0x%02X is unknown.",
                             ordinal, name, int(type))};
}

}  // namespace

QByteArray toCodePage(const QString& s, CodePage cp) {
    // Both code pages keep ASCII as it is.
    if (std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        return s.toLatin1();
    }
    QByteArray out;
    for (QStringView rest = s; !rest.isEmpty();) {
        rest = rest.sliced(codepage::encode(rest, cp, out));
        if (rest.isEmpty()) break;
        // A character the code page lacks, or a lone surrogate: one '?'.
        out.append('?');
        rest = rest.sliced(
            rest.size() >= 2 && rest[0].isHighSurrogate() && rest[1].isLowSurrogate() ? 2 : 1);
    }
    return out;
}

QString fromCodePage(const QByteArray& bytes, CodePage cp) {
    QString out;
    for (QByteArrayView rest = bytes; !rest.isEmpty();) {
        rest = rest.sliced(codepage::decode(rest, cp, out));
        if (rest.isEmpty()) break;
        // An unreadable pair (a lead byte and a trail byte) is one '?'; a
        // lead byte before anything else is one '?' and the next byte is
        // read on its own.
        out.append(u'?');
        rest = rest.sliced(rest.size() >= 2 && isLeadByte(quint8(rest[0]), cp) &&
                                   isTrailByte(quint8(rest[1]))
                               ? 2
                               : 1);
    }
    return out;
}

void writeCollation(wire::Writer& w, CodePage cp) {
    // LCID in the low 20 bits, then the flags IgnoreCase, IgnoreKana and
    // IgnoreWidth (accents count: _AS), version 0; sort id 0 for a Windows
    // collation.
    const quint32 lcid = cp == CodePage::CP936 ? 0x0804 : 0x0409;
    w.u32(lcid | (0x0Du << 20));
    w.u8(0);
}

void writeColumn(wire::Writer& w, const Column& c) {
    using K = ServerType::Kind;
    const ServerType& t = c.type;
    w.u32(0);                   // UserType
    w.u16(c.nullable ? 1 : 0);  // Flags: fNullable
    const bool n = c.nullable;
    switch (t.kind) {
        case K::TinyInt:
        case K::SmallInt:
        case K::Int:
        case K::BigInt: {
            const int width = integerWidth(t.kind);
            const quint8 fixed = width == 1   ? kInt1
                                 : width == 2 ? kInt2
                                 : width == 4 ? kInt4
                                              : kInt8;
            writeFixedOrN(w, n, fixed, kIntN, width);
            break;
        }
        case K::Bit:
            writeFixedOrN(w, n, kBit, kBitN, 1);
            break;
        case K::Float:
            writeFixedOrN(w, n, kFlt8, kFltN, 8);
            break;
        case K::Real:
            writeFixedOrN(w, n, kFlt4, kFltN, 4);
            break;
        case K::Money:
            writeFixedOrN(w, n, kMoney, kMoneyN, 8);
            break;
        case K::SmallMoney:
            writeFixedOrN(w, n, kSmallMoney, kMoneyN, 4);
            break;
        case K::DateTime:
            writeFixedOrN(w, n, kDateTime, kDateTimeN, 8);
            break;
        case K::SmallDateTime:
            writeFixedOrN(w, n, kSmallDateTime, kDateTimeN, 4);
            break;
        // The 7.3 types have no fixed form: NOT NULL or not, the length
        // comes with each value.
        case K::Date:
            w.u8(kDateN);
            break;
        case K::Time:
        case K::DateTime2:
        case K::DateTimeOffset:
            w.u8(t.kind == K::Time        ? kTimeN
                 : t.kind == K::DateTime2 ? kDateTime2N
                                          : kDateTimeOffsetN);
            w.u8(quint8(std::clamp(t.scale, 0, 7)));
            break;
        case K::Decimal:
            w.u8(kDecimalN);
            w.u8(quint8(1 + decimalBytes(t.precision)));
            w.u8(quint8(t.precision));
            w.u8(quint8(t.scale));
            break;
        case K::NVarChar:
            w.u8(kNVarChar);
            w.u16(t.length < 0 ? kPlpLength : quint16(t.length * 2));
            writeCollation(w, t.codePage);
            break;
        case K::VarChar:
            w.u8(kBigVarChar);
            w.u16(t.length < 0 ? kPlpLength : quint16(t.length));
            writeCollation(w, t.codePage);
            break;
        case K::VarBinary:
            w.u8(kBigVarBinary);
            w.u16(t.length < 0 ? kPlpLength : quint16(t.length));
            break;
        case K::NText:
        case K::Text: {
            w.u8(t.kind == K::NText ? kNText : kText);
            w.u32(t.kind == K::NText ? 0x7FFFFFFE : 0x7FFFFFFF);
            writeCollation(w, t.codePage);
            const QStringList parts = c.table.isEmpty() ? QStringList() : c.table.split(u'.');
            w.u8(quint8(parts.size()));
            for (const QString& part : parts) w.usVarchar(part);
            break;
        }
    }
    w.bVarchar(c.name);
}

Reply<void> writeValue(wire::Writer& w, const Column& c, const Value& v, qint64 textSize) {
    using K = ServerType::Kind;
    const ServerType& t = c.type;
    if (isNull(v)) {
        if (!c.nullable && hasFixedForm(t.kind)) {
            return std::unexpected(ServerError{
                50000, 1, 16, gofmt("tds door: NULL in the NOT NULL column %q", c.name)});
        }
        writeNull(w, t);
        return {};
    }
    // The bytes a large value may keep; the declared size for the others.
    const qint64 limit =
        isLarge(t) ? (textSize < 0 ? std::numeric_limits<qint64>::max() : textSize) : t.length;
    switch (t.kind) {
        case K::TinyInt:
        case K::SmallInt:
        case K::Int:
        case K::BigInt: {
            VTRY_ASSIGN(const qint64 n, convert::toInteger(v, t.kind));
            const int width = integerWidth(t.kind);
            if (c.nullable) w.u8(quint8(width));
            writeInteger(w, n, width);
            return {};
        }
        case K::Bit: {
            VTRY_ASSIGN(const bool b, convert::toBit(v));
            if (c.nullable) w.u8(1);
            w.u8(b ? 1 : 0);
            return {};
        }
        case K::Float:
        case K::Real: {
            VTRY_ASSIGN(const double d, convert::toFloat(v, t.kind, std::nullopt));
            if (t.kind == K::Float) {
                if (c.nullable) w.u8(8);
                w.f64(d);
                return {};
            }
            const float f = float(d);
            quint32 bits;
            std::memcpy(&bits, &f, sizeof bits);
            if (c.nullable) w.u8(4);
            w.u32(bits);
            return {};
        }
        case K::Decimal: {
            VTRY_ASSIGN(const convert::Exact d,
                        convert::toDecimal(v, t.precision, t.scale, std::nullopt));
            const int width = decimalBytes(t.precision);
            w.u8(quint8(1 + width));
            w.u8(d.negative ? 0 : 1);
            for (int i = 0; i < width; ++i) w.u8(quint8((d.magnitude >> (8 * i)) & 0xff));
            return {};
        }
        case K::Money:
        case K::SmallMoney: {
            VTRY_ASSIGN(const qint64 m, convert::toMoney(v, t.kind, std::nullopt));
            if (t.kind == K::SmallMoney) {
                if (c.nullable) w.u8(4);
                w.i32(qint32(m));
                return {};
            }
            if (c.nullable) w.u8(8);
            w.i32(qint32(m >> 32));
            w.u32(quint32(quint64(m) & 0xffffffffu));
            return {};
        }
        case K::DateTime:
        case K::SmallDateTime: {
            VTRY_ASSIGN(const convert::Moment m, convert::toMoment(v, t));
            const qint64 days = m.day - kJulian1900;
            const qint64 ms = m.units / 10'000;
            if (t.kind == K::SmallDateTime) {
                if (c.nullable) w.u8(4);
                w.u16(quint16(days));
                w.u16(quint16(ms / 60'000));
                return {};
            }
            if (c.nullable) w.u8(8);
            w.i32(qint32(days));
            w.u32(quint32((ms * 3 + 5) / 10));
            return {};
        }
        case K::Date:
        case K::Time:
        case K::DateTime2:
        case K::DateTimeOffset: {
            VTRY_ASSIGN(convert::Moment m, convert::toMoment(v, t));
            const int scale = std::clamp(t.scale, 0, 7);
            const int time = t.kind == K::Date ? 0 : timeBytes(scale);
            const int day = t.kind == K::Time ? 0 : 3;
            const int zone = t.kind == K::DateTimeOffset ? 2 : 0;
            // A datetimeoffset goes in UTC, with its offset.
            if (zone) {
                const qint64 utc =
                    m.day * 86400LL * 10'000'000 + m.units - m.offset * 600'000'000LL;
                m.day = utc / (86400LL * 10'000'000);
                m.units = utc % (86400LL * 10'000'000);
            }
            w.u8(quint8(time + day + zone));
            qint64 perUnit = 1;
            for (int i = scale; i < 7; ++i) perUnit *= 10;
            writeInteger(w, m.units / perUnit, time);
            writeInteger(w, m.day - kJulian0001, day);
            if (zone) writeInteger(w, m.offset, 2);
            return {};
        }
        case K::NVarChar:
        case K::NText: {
            if (std::holds_alternative<QByteArray>(v)) return std::unexpected(fromBinary(t));
            auto s = convert::toText(v, std::nullopt, std::nullopt);
            if (!s) return std::unexpected(s.error());
            const qint64 units = t.kind == K::NVarChar && t.length >= 0 ? limit : limit / 2;
            const QByteArrayView b =
                utf16Bytes(*s, unitsFit(*s, qsizetype(std::min<qint64>(units, s->size()))));
            t.kind == K::NText ? writeLong(w, b) : writeVar(w, t, b);
            return {};
        }
        case K::VarChar:
        case K::Text: {
            if (std::holds_alternative<QByteArray>(v)) return std::unexpected(fromBinary(t));
            auto s = convert::toText(v, std::nullopt, std::nullopt);
            if (!s) return std::unexpected(s.error());
            QByteArray b = toCodePage(*s, t.codePage);
            b.truncate(codePageFit(b, qsizetype(std::min<qint64>(limit, b.size())), t.codePage));
            t.kind == K::Text ? writeLong(w, b) : writeVar(w, t, b);
            return {};
        }
        case K::VarBinary: {
            auto b = convert::toBinary(v, t.kind);
            if (!b) return std::unexpected(b.error());
            writeVar(w, t, b->left(qsizetype(std::min<qint64>(limit, b->size()))));
            return {};
        }
    }
    return {};
}

void writeIntReturn(wire::Writer& w, qint32 value) {
    w.u8(kIntN);
    w.u8(4);
    w.u8(4);
    w.i32(value);
}

Reply<RpcParam> readParam(wire::Reader& r, int ordinal, CodePage sessionCodePage) {
    using K = ServerType::Kind;
    RpcParam out;
    Param& p = out.param;
    p.name = r.bVarchar();
    out.output = (r.u8() & 0x01) != 0;
    const quint8 type = r.u8();
    if (const auto f = numberType(type)) {
        const bool nType = f->width == 0;
        const int width = nType ? r.u8() : f->width;
        const int actual = nType ? r.u8() : width;  // 0: NULL
        switch (f->family) {
            case Family::Integer:
                p.type.kind = integerKind(width);
                if (actual > 0) p.value = actual == 1 ? qint64(r.u8()) : readSigned(r, actual);
                break;
            case Family::Bit:
                p.type.kind = K::Bit;
                if (actual > 0) p.value = qint64(r.u8() != 0 ? 1 : 0);
                break;
            case Family::Float:
                p.type.kind = width == 4 ? K::Real : K::Float;
                if (actual == 4) p.value = double(r.f32());
                if (actual == 8) p.value = r.f64();
                break;
            case Family::Money:
                p.type.kind = width == 4 ? K::SmallMoney : K::Money;
                if (actual == 4) p.value = moneyText(r.i32());
                if (actual == 8) {
                    const qint64 high = r.i32();
                    p.value = moneyText(qint64(quint64(high) << 32 | r.u32()));
                }
                break;
            case Family::DateTime:
                p.type.kind = width == 4 ? K::SmallDateTime : K::DateTime;
                if (actual == 8) {
                    const qint32 days = r.i32();
                    p.value = dateTimeText(days, r.u32());
                }
                if (actual == 4) {  // smalldatetime: days and minutes
                    const quint16 days = r.u16();
                    p.value = dateTimeText(days, quint32(r.u16()) * 60 * 300);
                }
                break;
        }
        return out;
    }
    bool null = false;
    switch (type) {
        case kNullType:
            break;
        case kDecimalN:
        case kNumericN: {
            p.type.kind = K::Decimal;
            r.u8();
            p.type.precision = r.u8();
            p.type.scale = r.u8();
            const int actual = r.u8();
            if (actual > 0) {
                const bool negative = r.u8() == 0;
                u128 magnitude = 0;
                // At most 16 bytes for 38 digits; more is a broken stream.
                if (actual > 17) r.fail();
                for (int i = 0; i < actual - 1 && r.ok(); ++i) {
                    magnitude |= u128(r.u8()) << (8 * i);
                }
                p.value = convert::text(
                    convert::Exact{negative && magnitude != 0, magnitude, p.type.scale});
            }
            break;
        }
        case kDateTime2N:
        case kDateN: {
            p.type.kind = type == kDateTime2N ? K::DateTime2 : K::Date;
            const int scale = type == kDateTime2N ? r.u8() : 0;
            p.type.scale = scale;
            const int actual = r.u8();
            if (actual > 0) {
                const int timeWidth = type == kDateN ? 0 : actual - 3;
                const quint64 units = readUnsigned(r, timeWidth);
                const qint64 day = QDate(1, 1, 1).toJulianDay() + qint64(readUnsigned(r, 3));
                p.value = type == kDateN ? dayText(day) : dateTime2Text(day, units, scale);
            }
            break;
        }
        case kNVarChar:
        case kNChar:
        case kBigVarChar:
        case kBigChar:
        case kBigVarBinary:
        case kBigBinary: {
            const bool unicode = type == kNVarChar || type == kNChar;
            const bool binary = type == kBigVarBinary || type == kBigBinary;
            const quint16 maxLength = r.u16();
            if (!binary) r.skip(5);  // the client's collation: the session's
            const bool plp = maxLength == kPlpLength;
            p.type.kind = unicode ? K::NVarChar : binary ? K::VarBinary : K::VarChar;
            p.type.length = plp ? -1 : unicode ? maxLength / 2 : maxLength;
            p.type.codePage = sessionCodePage;
            const QByteArray b = readVar(r, plp, null);
            if (null) break;
            if (binary)
                p.value = b;
            else if (unicode)
                p.value = QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
            else
                p.value = fromCodePage(b, sessionCodePage);
            break;
        }
        case kNText:
        case kText:
        case kImage: {
            p.type.kind = type == kNText ? K::NText : type == kText ? K::Text : K::VarBinary;
            p.type.length = -1;
            p.type.codePage = sessionCodePage;
            r.u32();
            if (type != kImage) r.skip(5);
            const quint32 n = r.u32();
            if (n == 0xFFFFFFFF) break;
            const QByteArray b = r.bytes(n);
            if (type == kImage)
                p.value = b;
            else if (type == kNText)
                p.value = QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
            else
                p.value = fromCodePage(b, sessionCodePage);
            break;
        }
        default:
            return std::unexpected(unknownType(ordinal, p.name, type));
    }
    return out;
}

std::vector<Param> declaredParams(const QString& declaration, CodePage cp) {
    using K = ServerType::Kind;
    static const QRegularExpression one(
        QStringLiteral(
            R"((@[A-Za-z0-9_#@$]+)\s+([A-Za-z0-9_]+)(?:\s*\(\s*([0-9]+|max)\s*(?:,\s*([0-9]+)\s*)?\))?)"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<Param> out;
    for (auto it = one.globalMatch(declaration); it.hasNext();) {
        const auto m = it.next();
        // A declaration names its lengths; a type the door does not know
        // reads as nvarchar(4000).
        const QString type = m.captured(0).mid(m.capturedLength(1)).trimmed();
        out.push_back(Param{m.captured(1),
                            convert::parseType(type, cp, 1).value_or(ServerType{K::NVarChar, 4000}),
                            {}});
    }
    return out;
}

}  // namespace velmora::testing::tds::values
