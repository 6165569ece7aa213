#pragma once
// The legacy server's code pages of non-Unicode texts, CP936 (GBK, the
// Chinese_PRC collations) and CP1252 (Latin1_General), to and from UTF-16:
// glibc's iconv on Linux, the system's tables on Windows. Where the two
// differ, and which of them the server's is, is in docs/legacy-standin.md.

#include "support/tds_door.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace velmora::testing::codepage {

using tds::CodePage;

// Appends to `out` the bytes of as much of `text` as converts and returns
// how many UTF-16 units that was: the units left start at the first
// character the code page lacks (or a lone surrogate).
qsizetype encode(QStringView text, CodePage cp, QByteArray& out);

// Appends to `out` the characters of as much of `bytes` as converts and
// returns how many bytes that was: the bytes left start at the first
// sequence the code page cannot read, or at a character the end cuts off.
qsizetype decode(QByteArrayView bytes, CodePage cp, QString& out);

// Whether the code page holds the character. A surrogate is no character.
bool holds(char16_t ch, CodePage cp);

}  // namespace velmora::testing::codepage
