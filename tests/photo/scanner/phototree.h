#pragma once
// Photo folders made by code for the scanner's tests and benchmark.

#include "core/fspath.h"

#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::testing {

class PhotoTree {
public:
    // In the system's own form (backslashes on Windows), as the scanner gives
    // full paths.
    std::filesystem::path root() const {
        return core::toPath(QDir::toNativeSeparators(dir_.path()));
    }
    // As Qt writes it, with "/" on every system.
    QString rootText() const { return dir_.path(); }

    // `rel` is UTF-8 and "/"-separated: a narrow string would be read in the
    // ANSI code page on Windows, which garbles Chinese names.
    std::filesystem::path path(const std::string& rel) const {
        return (root() / core::toPath(QString::fromStdString(rel))).make_preferred();
    }
    // Folders on the way are made.
    std::filesystem::path file(const std::string& rel, const std::string& bytes = "x") const {
        const std::filesystem::path p = path(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::filesystem::path folder(const std::string& rel) const {
        const std::filesystem::path p = path(rel);
        std::filesystem::create_directories(p);
        return p;
    }
    // The three files of photo `index` in `round`.
    void trio(const std::string& round, const std::string& index) const {
        file(round + "/Original_IMG_" + index + ".jpg");
        file(round + "/Preview/Preview_IMG_" + index + ".jpg");
        file(round + "/Small/Small_IMG_" + index + ".jpg");
    }

private:
    QTemporaryDir dir_;
};

// A JPEG up to its frame header, optionally behind an EXIF block the size of a
// camera's, as the digest reads it.
inline std::string jpegHeader(int width, int height, int exifBytes = 0,
                              unsigned char frame = 0xc0) {
    std::string s = "\xff\xd8";
    auto segment = [&](unsigned char marker, const std::string& body) {
        const size_t len = body.size() + 2;
        s += '\xff';
        s += char(marker);
        s += char(len >> 8);
        s += char(len & 0xff);
        s += body;
    };
    if (exifBytes > 0)
        segment(0xe1, "Exif" + std::string(2, '\0') + std::string(exifBytes, '\xff'));
    segment(0xdb, std::string(65, '\x01'));
    std::string sof = "\x08";
    sof += char(height >> 8);
    sof += char(height & 0xff);
    sof += char(width >> 8);
    sof += char(width & 0xff);
    sof += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    segment(frame, sof);
    segment(0xc4, std::string(20, '\x00'));
    s += "\xff\xda";
    return s;
}

}  // namespace velmora::testing
