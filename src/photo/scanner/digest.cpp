#include "core/fspath.h"
#include "photo/scanner/scanner.h"

#include <QCryptographicHash>
#include <QFile>

#include <array>
#include <vector>

namespace velmora::photo::scanner {

namespace {

// Large reads: an original is a few megabytes, often on a network drive.
constexpr qint64 readChunk = qint64(1) << 20;

// Sequential reads of a file that may be a pipe: skipping reads and drops.
class ByteReader {
public:
    explicit ByteReader(QFile& file) : file_(file) {}

    bool byte(unsigned char& out) {
        if (pos_ == len_ && !refill()) return false;
        out = buf_[pos_++];
        return true;
    }
    bool u16(int& out) {
        unsigned char hi = 0, lo = 0;
        if (!byte(hi) || !byte(lo)) return false;
        out = (hi << 8) | lo;
        return true;
    }
    bool skip(qint64 n) {
        while (n > 0) {
            if (pos_ == len_ && !refill()) return false;
            const qint64 step = std::min<qint64>(n, len_ - pos_);
            pos_ += step;
            n -= step;
        }
        return true;
    }

private:
    bool refill() {
        const qint64 got = file_.read(reinterpret_cast<char*>(buf_.data()), qint64(buf_.size()));
        if (got <= 0) return false;
        pos_ = 0;
        len_ = got;
        return true;
    }

    QFile& file_;
    std::array<unsigned char, 16384> buf_{};
    qint64 pos_ = 0;
    qint64 len_ = 0;
};

}  // namespace

QString md5File(const std::filesystem::path& file) {
    QFile f(core::pathString(file));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::vector<char> buf(readChunk);
    for (;;) {
        const qint64 got = f.read(buf.data(), readChunk);
        if (got < 0) return {};
        if (got == 0) break;
        md5.addData(QByteArrayView(buf.data(), got));
    }
    return QString::fromLatin1(md5.result().toHex());
}

std::pair<int, int> jpegDims(const std::filesystem::path& file) {
    QFile f(core::pathString(file));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {0, 0};
    ByteReader in(f);
    unsigned char a = 0, b = 0;
    if (!in.byte(a) || !in.byte(b) || a != 0xff || b != 0xd8) return {0, 0};
    for (;;) {
        // Like common decoders, tolerate stray bytes and fill bytes before a marker.
        unsigned char c = 0;
        if (!in.byte(c)) return {0, 0};
        if (c != 0xff) continue;
        unsigned char marker = 0xff;
        while (marker == 0xff)
            if (!in.byte(marker)) return {0, 0};
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
        if (marker == 0xd9 || marker == 0xda) return {0, 0};  // image data, yet no frame header
        int length = 0;
        if (!in.u16(length) || length < 2) return {0, 0};
        // Baseline, extended and progressive frames: what photo cameras write.
        if (marker >= 0xc0 && marker <= 0xc2) {
            unsigned char precision = 0;
            int height = 0, width = 0;
            if (length < 8 || !in.byte(precision) || !in.u16(height) || !in.u16(width))
                return {0, 0};
            unsigned char components = 0;
            if (!in.byte(components) || length != 8 + 3 * components) return {0, 0};
            if (!in.skip(3 * components)) return {0, 0};  // the header is whole
            return {width, height};
        }
        if (!in.skip(length - 2)) return {0, 0};
    }
}

}  // namespace velmora::photo::scanner
