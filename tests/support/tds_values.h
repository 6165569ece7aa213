#pragma once
// The door's types on the wire: how a result column is described
// (COLMETADATA's TYPE_INFO), how a backend's value becomes that type's bytes
// in a ROW (converted and cut as the server converts and cuts), and how an
// RPC parameter's TYPE_INFO and value are read back into a Param.

#include "support/tds_door.h"
#include "support/tds_wire.h"

namespace velmora::testing::tds::values {

// The session's text size when it sets none, in bytes.
inline constexpr qint64 kDefaultTextSize = 4096;

// The bytes of `s` in the code page; a character the code page lacks
// becomes '?', as the server stores a Unicode text in a varchar.
QByteArray toCodePage(const QString& s, CodePage cp);
// The code page's bytes as the server reads them: a byte sequence the code
// page cannot read becomes '?'.
QString fromCodePage(const QByteArray& bytes, CodePage cp);

// The five bytes of the SQL collation that stands for the code page
// (Chinese_PRC_CI_AS, Latin1_General_CI_AS).
void writeCollation(wire::Writer& w, CodePage cp);

// A column's UserType, Flags, TYPE_INFO and name, as COLMETADATA lists it.
void writeColumn(wire::Writer& w, const Column& c);
// The value of column `c` in a ROW, converted to the column's type. A large
// value (max, text, ntext) is cut to `textSize` bytes (-1: no limit), any
// text to its declared size; a value that does not convert is the server's
// conversion error.
Reply<void> writeValue(wire::Writer& w, const Column& c, const Value& v, qint64 textSize);

// An int output parameter (the handle of sp_prepexec): its TYPE_INFO and value.
void writeIntReturn(wire::Writer& w, qint32 value);

// One RPC parameter (`ordinal` from 1, for the error): name, status flags,
// TYPE_INFO and value. A type the door does not read fails with the
// server's error; malformed bytes clear the reader's ok().
struct RpcParam {
    Param param;
    bool output = false;
};
Reply<RpcParam> readParam(wire::Reader& r, int ordinal, CodePage sessionCodePage);

// The parameters a declaration names ("@P1 INT,@P2 NVARCHAR(4000)", as
// sp_executesql, sp_prepare and sp_prepexec get it), in order, each with its
// declared type and no value. A type the door does not know reads as
// nvarchar(4000).
std::vector<Param> declaredParams(const QString& declaration, CodePage cp);

}  // namespace velmora::testing::tds::values
