#pragma once
// Between the program's texts and the file system's paths: native UTF-16 on
// Windows, UTF-8 bytes on Linux.

#include <QString>

#include <filesystem>

namespace velmora::core {

// Neither throws: a Linux name that is no valid UTF-8 reads with U+FFFD.
inline std::filesystem::path toPath(const QString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(text.toStdString());
#endif
}

inline QString pathString(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QString::fromStdString(path.native());
#endif
}

// A path as the operator typed or pasted it into a field: the blanks around
// it dropped, then one pair of double quotes around the rest (Explorer's
// 「复制为路径」 quotes every path it copies). What the quotes hold stays as is.
QString pathFromField(const QString& text);

}  // namespace velmora::core
