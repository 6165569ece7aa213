#include "support/tds_wire.h"

namespace velmora::testing::tds::wire {

void Writer::bVarchar(const QString& s) {
    const QString cut = s.left(255);
    u8(quint8(cut.size()));
    ucs2(cut);
}

void Writer::usVarchar(const QString& s) {
    const QString cut = s.left(65535);
    u16(quint16(cut.size()));
    ucs2(cut);
}

void Writer::lengthPrefixed(quint8 token, const QByteArray& body) {
    u8(token);
    u16(quint16(body.size()));
    bytes(body);
}

const char* Reader::take(qsizetype n) {
    if (!ok_ || n < 0 || n > left()) {
        ok_ = false;
        return kZeros;
    }
    const char* p = data_.constData() + pos_;
    pos_ += n;
    return p;
}

QByteArray Reader::bytes(qsizetype n) {
    if (!ok_ || n < 0 || n > left()) {
        ok_ = false;
        return {};
    }
    QByteArray out = data_.mid(pos_, n);
    pos_ += n;
    return out;
}

QString Reader::ucs2(qsizetype n) {
    const QByteArray raw = bytes(n * 2);
    return QString(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
}

}  // namespace velmora::testing::tds::wire
