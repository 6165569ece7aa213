#include "photo/index/codec.h"

#include "core/gofmt.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

// A reader of its own rather than a general JSON library: an index holds
// hundreds of thousands of records, which a document tree would hold twice,
// and members this tool does not know must come back exactly as written.

namespace velmora::photo::photosjson {

using model::PhotoMeta;

namespace {

// The twelve members, in the order they are written.
enum class Field {
    TenantID,
    OrderID,
    OrderLineID,
    ShootRound,
    PhotoID,
    FileName,
    OriginalPath,
    PreviewPath,
    ThumbPath,
    FileSize,
    MD5,
    UpdatedAt,
};
constexpr std::array<std::string_view, 12> fieldKeys = {
    "tenantId",     "orderId",     "orderLineId", "shootRound", "photoId", "fileName",
    "originalPath", "previewPath", "thumbPath",   "fileSize",   "md5",     "updatedAt"};

// The text member `f` of a record, const or not; null for a number.
template <typename Meta>
auto textField(Meta& p, Field f) -> decltype(&p.TenantID) {
    switch (f) {
        case Field::TenantID:
            return &p.TenantID;
        case Field::OrderID:
            return &p.OrderID;
        case Field::OrderLineID:
            return &p.OrderLineID;
        case Field::PhotoID:
            return &p.PhotoID;
        case Field::FileName:
            return &p.FileName;
        case Field::OriginalPath:
            return &p.OriginalPath;
        case Field::PreviewPath:
            return &p.PreviewPath;
        case Field::ThumbPath:
            return &p.ThumbPath;
        case Field::MD5:
            return &p.MD5;
        case Field::UpdatedAt:
            return &p.UpdatedAt;
        default:
            return nullptr;
    }
}

bool isText(Field f) {
    return f != Field::ShootRound && f != Field::FileSize;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The server's keys in any letter case, as its own reader accepts them.
// `expected` is tried first: records list their members in one order, so the
// key after the last one found is nearly always the next.
std::optional<Field> fieldFor(std::string_view key, size_t expected) {
    if (expected < fieldKeys.size() && key == fieldKeys[expected]) return Field(expected);
    for (size_t i = 0; i < fieldKeys.size(); ++i)
        if (key == fieldKeys[i]) return Field(i);
    bool ascii = true;
    for (char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    for (size_t i = 0; i < fieldKeys.size(); ++i) {
        const std::string_view want = fieldKeys[i];
        if (ascii) {
            if (key.size() != want.size()) continue;
            bool same = true;
            for (size_t j = 0; j < key.size() && same; ++j)
                same = asciiLower(key[j]) == asciiLower(want[j]);
            if (same) return Field(i);
        } else if (QString::fromUtf8(key.data(), qsizetype(key.size()))
                       .compare(QLatin1String(want.data(), qsizetype(want.size())),
                                Qt::CaseInsensitive) == 0) {
            return Field(i);  // Unicode folding: "ſ" is an "s" here too
        }
    }
    return std::nullopt;
}

// The first byte from `s` on that ends a run of plain string content: a
// quote, a backslash or a control character. Sixteen bytes at a time where
// the processor can: most of an index's bytes are inside strings.
const char* plainRunEnd(const char* s, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    while (end - s >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // Unsigned v <= 0x1f exactly when max(v, 0x1f) is 0x1f.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, lastControl), lastControl);
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
        if (const int mask = _mm_movemask_epi8(hit)) return s + __builtin_ctz(unsigned(mask));
        s += 16;
    }
#endif
    while (s < end && *s != '"' && *s != '\\' && static_cast<unsigned char>(*s) >= 0x20) ++s;
    return s;
}

// Writes the UTF-8 of one code point at `w`; gives the end.
char* putUtf8(char* w, char32_t cp) {
    if (cp < 0x80) {
        *w++ = char(cp);
    } else if (cp < 0x800) {
        *w++ = char(0xc0 | (cp >> 6));
        *w++ = char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        *w++ = char(0xe0 | (cp >> 12));
        *w++ = char(0x80 | ((cp >> 6) & 0x3f));
        *w++ = char(0x80 | (cp & 0x3f));
    } else {
        *w++ = char(0xf0 | (cp >> 18));
        *w++ = char(0x80 | ((cp >> 12) & 0x3f));
        *w++ = char(0x80 | ((cp >> 6) & 0x3f));
        *w++ = char(0x80 | (cp & 0x3f));
    }
    return w;
}

void appendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, size_t(putUtf8(bytes, cp) - bytes));
}

// A JSON string of `s`, straight from UTF-16 into `out` (no intermediate
// UTF-8 copy: a large index writes millions of them). Like every JSON text
// of this program (core/jsonescape.h) it escapes "<", ">", "&", U+2028 and
// U+2029; a lone surrogate becomes U+FFFD.
void appendQuoted(std::string& out, QStringView s) {
    static const char hex[] = "0123456789abcdef";
    const char16_t* u = s.utf16();
    const size_t n = size_t(s.size());
    // At most six bytes per UTF-16 unit ("\u001f"), and the quotes.
    const size_t old = out.size();
    out.resize_and_overwrite(old + 6 * n + 2, [&](char* buf, size_t) {
        char* w = buf + old;
        *w++ = '"';
        for (size_t i = 0; i < n; ++i) {
            const char16_t c = u[i];
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' &&
                c != '&') {
                *w++ = char(c);
                continue;
            }
            char esc = 0;
            switch (c) {
                case '"':
                    esc = '"';
                    break;
                case '\\':
                    esc = '\\';
                    break;
                case '\n':
                    esc = 'n';
                    break;
                case '\r':
                    esc = 'r';
                    break;
                case '\t':
                    esc = 't';
                    break;
                case '\b':
                    esc = 'b';
                    break;
                case '\f':
                    esc = 'f';
                    break;
                default:
                    break;
            }
            if (esc) {
                *w++ = '\\';
                *w++ = esc;
            } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x2028 || c == 0x2029) {
                *w++ = '\\';
                *w++ = 'u';
                *w++ = hex[c >> 12];
                *w++ = hex[(c >> 8) & 15];
                *w++ = hex[(c >> 4) & 15];
                *w++ = hex[c & 15];
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
                w = putUtf8(w, QChar::surrogateToUcs4(c, u[i + 1]));
                ++i;
            } else {
                w = putUtf8(w, QChar::isSurrogate(c) ? 0xfffd : c);
            }
        }
        *w++ = '"';
        return size_t(w - buf);
    });
}

// Where a record's members go: the whole record, or only the keys a merge
// compares (the rest is checked and dropped).
struct KeySink {
    IndexEntry& entry;
    KeyTexts& texts;
};

// Fewer bytes than a record with its keys takes in any layout the server or
// this tool writes (the twelve keys alone are about 130).
constexpr size_t kLeastRecordBytes = 256;

// No step of the reader looks further past the position it stops at than
// this: plain runs are read sixteen bytes at a time, a surrogate pair's
// second half is looked for six bytes ahead.
constexpr size_t kLookahead = 32;

const std::string_view kByteOrderMark = "\xef\xbb\xbf";

class Parser {
public:
    // Bytes held whole.
    explicit Parser(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {
        // A byte-order mark, as some editors write, is no content.
        if (bytes.starts_with(kByteOrderMark)) p_ += 3;
        begin_ = bytes.data();
    }
    // Bytes read piece by piece into a window.
    Parser(const ReadMore& read, size_t windowBytes)
        : p_(nullptr),
          end_(nullptr),
          begin_(nullptr),
          read_(&read),
          windowBytes_(windowBytes),
          eof_(false) {}

    core::Result<ScannedIndex> scan(size_t sizeHint) {
        ScannedIndex index;
        if (!refill(begin_)) return error();
        bool array = false;
        if (!settled([&] {
                if (base_ == 0 &&
                    std::string_view(p_, size_t(end_ - p_)).starts_with(kByteOrderMark))
                    p_ += 3;
                space();
                array = take('[');
                space();
                return true;
            }))
            return error();
        if (!array) {
            // null, or a fault: either is small or ends the load, so it is read whole
            while (!eof_)
                if (!refill(p_)) return error();
            if (literal("null")) {
                if (!atEnd()) return fail();
                return index;
            }
            if (!skipValue(nullptr, 0)) return error();
            if (!atEnd()) return fail();
            return typeError(core::gofmt("内容不是数组（是%s）", kindAhead_));
        }
        // Room for every record a file of this size can hold in a layout with
        // its keys written: growing the list instead copies it into fresh
        // memory again and again, a fifth of a large load. Room not used is
        // never touched, so it costs no resident memory.
        index.entries.reserve(sizeHint / kLeastRecordBytes + 1);
        bool closed = take(']');
        while (!closed) {
            IndexEntry e;
            const int number = int(index.entries.size()) + 1;
            // The record, and what follows it up to the next one.
            if (!settled([&] {
                    e = IndexEntry();
                    e.offset = offsetOf(p_);
                    if (literal("null")) {
                        // a null record is an empty one
                    } else if (peek('{')) {
                        KeySink keys{e, index.keys};
                        if (!record(keys, number)) return false;
                    } else {
                        if (!skipValue(nullptr, 0)) return false;
                        typeError_ = core::gofmt("第 %d 条记录不是对象", number);
                        return false;
                    }
                    e.length = offsetOf(p_) - e.offset;
                    const char* after = p_;
                    space();
                    closed = take(']');
                    if (closed) return true;
                    if (!take(',')) return syntax();
                    space();
                    e.nextInLayout = std::string_view(after, size_t(p_ - after)) == ",\n  ";
                    return true;
                }))
                return error();
            index.entries.push_back(e);
        }
        if (!settled([&] {
                space();
                return p_ == end_;
            }))
            return fail();
        return index;
    }

    core::Result<PhotoMeta> one() {
        PhotoMeta rec;
        space();
        if (!literal("null")) {
            if (!peek('{')) return fail();
            if (!record(rec, 1)) return error();
        }
        if (!atEnd()) return fail();
        return rec;
    }

private:
    template <typename Sink>
    bool record(Sink& rec, int number) {
        take('{');
        space();
        if (take('}')) return true;
        std::string keyBuf;
        size_t expected = 0;
        for (;;) {
            space();
            std::string_view key;
            if (!string(key, &keyBuf)) return syntax();
            space();
            if (!take(':')) return syntax();
            space();
            if (const auto field = fieldFor(key, expected)) {
                expected = size_t(*field) + 1;
                if (!member(rec, *field, number)) return false;
            } else if constexpr (std::is_same_v<Sink, PhotoMeta>) {
                std::string value;
                if (!skipValue(&value, 0)) return false;
                rec.Extra.append({QString::fromUtf8(key.data(), qsizetype(key.size())),
                                  QByteArray::fromStdString(value)});
            } else if (!skipValue(nullptr, 0)) {
                return false;
            }
            space();
            if (take(',')) continue;
            if (take('}')) return true;
            return syntax();
        }
    }

    // A text member into the whole record.
    void setText(PhotoMeta& rec, Field f, std::string_view s) {
        *textField(rec, f) = QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    // A text member into the keys, when it is one of them.
    void setText(KeySink& keys, Field f, std::string_view s) {
        std::string_view* key = f == Field::PhotoID       ? &keys.entry.photoId
                                : f == Field::OrderLineID ? &keys.entry.orderLineId
                                : f == Field::FileName    ? &keys.entry.fileName
                                                          : nullptr;
        if (key) *key = keys.texts.keep(s);
    }
    static bool wantsText(const PhotoMeta&, Field) { return true; }
    static bool wantsText(const KeySink&, Field f) {
        return f == Field::PhotoID || f == Field::OrderLineID || f == Field::FileName;
    }
    static void setNumber(PhotoMeta& rec, Field f, qint64 v) {
        if (f == Field::FileSize) {
            rec.FileSize = v;
        } else {
            rec.ShootRound = int(v);
        }
    }
    static void setNumber(KeySink& keys, Field f, qint64 v) {
        if (f == Field::ShootRound) keys.entry.shootRound = int(v);
    }

    template <typename Sink>
    bool member(Sink& rec, Field f, int number) {
        auto wrong = [&](const char* what) {
            typeError_ = core::gofmt("第 %d 条记录的 %s 不应是%s", number,
                                     QString::fromLatin1(fieldKeys[size_t(f)].data(),
                                                         qsizetype(fieldKeys[size_t(f)].size())),
                                     what);
            return false;
        };
        if (literal("null")) return true;  // leaves the field as it is
        if (isText(f)) {
            if (!peek('"')) return skipValue(nullptr, 0) && wrong(kindAhead_);
            std::string_view s;
            if (!string(s, wantsText(rec, f) ? &buf_ : nullptr)) return syntax();
            setText(rec, f, s);
            return true;
        }
        const char* start = p_;
        bool whole = false;
        if (!number_(whole)) {
            if (p_ != start) return syntax();
            return skipValue(nullptr, 0) && wrong(kindAhead_);
        }
        if (!whole) return wrong("小数");
        qint64 v = 0;
        const bool negative = *start == '-';
        for (const char* d = start + (negative ? 1 : 0); d < p_; ++d) {
            const int digit = *d - '0';
            if (v > (std::numeric_limits<qint64>::max() - digit) / 10)
                return wrong("超出范围的数字");
            v = v * 10 + digit;
        }
        if (negative) v = -v;
        if (f == Field::ShootRound &&
            (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()))
            return wrong("超出范围的数字");
        setNumber(rec, f, v);
        return true;
    }

    // Any value; with `compact` its text without blanks, strings and numbers
    // exactly as written. Sets kindAhead_ to what it was.
    bool skipValue(std::string* compact, int depth) {
        if (depth > 512) return syntax("嵌套过深");
        if (p_ == end_) return syntax();
        const char* start = p_;
        switch (*p_) {
            case '"': {
                kindAhead_ = "字符串";
                std::string_view s;
                if (!string(s, nullptr)) return syntax();
                if (compact) compact->append(start, size_t(p_ - start));
                return true;
            }
            case '{':
            case '[': {
                const char close = *p_ == '{' ? '}' : ']';
                const bool object = close == '}';
                if (compact) *compact += *p_;
                ++p_;
                space();
                if (!take(close)) {
                    for (;;) {
                        space();
                        if (object) {
                            const char* keyStart = p_;
                            std::string_view key;
                            if (!string(key, nullptr)) return syntax();
                            if (compact) compact->append(keyStart, size_t(p_ - keyStart));
                            space();
                            if (!take(':')) return syntax();
                            if (compact) *compact += ':';
                            space();
                        }
                        if (!skipValue(compact, depth + 1)) return false;
                        space();
                        if (take(',')) {
                            if (compact) *compact += ',';
                            continue;
                        }
                        if (take(close)) break;
                        return syntax();
                    }
                }
                if (compact) *compact += close;
                kindAhead_ = object ? "对象" : "数组";
                return true;
            }
            case 't':
            case 'f':
            case 'n':
                if (!literal("true") && !literal("false") && !literal("null")) return syntax();
                if (compact) compact->append(start, size_t(p_ - start));
                kindAhead_ = *start == 'n' ? "null" : "布尔值";
                return true;
            default: {
                bool whole = false;
                if (!number_(whole)) return syntax();
                if (compact) compact->append(start, size_t(p_ - start));
                kindAhead_ = "数字";
                return true;
            }
        }
    }

    // A number as JSON writes it; `whole` when it has no fraction or exponent.
    bool number_(bool& whole) {
        const char* s = p_;
        if (s < end_ && *s == '-') ++s;
        if (s == end_ || !isDigit(*s)) return false;
        if (*s == '0') {
            ++s;
        } else {
            while (s < end_ && isDigit(*s)) ++s;
        }
        whole = true;
        if (s < end_ && *s == '.') {
            whole = false;
            ++s;
            if (s == end_ || !isDigit(*s)) return rest(s);
            while (s < end_ && isDigit(*s)) ++s;
        }
        if (s < end_ && (*s == 'e' || *s == 'E')) {
            whole = false;
            ++s;
            if (s < end_ && (*s == '+' || *s == '-')) ++s;
            if (s == end_ || !isDigit(*s)) return rest(s);
            while (s < end_ && isDigit(*s)) ++s;
        }
        p_ = s;
        return true;
    }
    bool rest(const char* s) {
        p_ = s;  // points at the fault
        return false;
    }

    // A string's content, unescaped: a view of the input when it has no
    // escapes, else of `*buf`; without `buf` the string is only checked (its
    // content is not wanted) and `out` is left empty when it has escapes.
    bool string(std::string_view& out, std::string* buf) {
        if (!take('"')) return false;
        const char* s = plainRunEnd(p_, end_);
        if (s < end_ && *s == '"') {
            out = std::string_view(p_, size_t(s - p_));
            p_ = s + 1;
            return true;
        }
        out = {};
        if (buf) buf->assign(p_, size_t(s - p_));
        p_ = s;
        while (p_ < end_) {
            const char c = *p_;
            if (c == '"') {
                ++p_;
                if (buf) out = *buf;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                const char* run = p_;
                p_ = plainRunEnd(p_, end_);
                if (buf) buf->append(run, size_t(p_ - run));
                continue;
            }
            if (++p_ == end_) return false;
            switch (*p_++) {
                case '"':
                    if (buf) *buf += '"';
                    break;
                case '\\':
                    if (buf) *buf += '\\';
                    break;
                case '/':
                    if (buf) *buf += '/';
                    break;
                case 'b':
                    if (buf) *buf += '\b';
                    break;
                case 'f':
                    if (buf) *buf += '\f';
                    break;
                case 'n':
                    if (buf) *buf += '\n';
                    break;
                case 'r':
                    if (buf) *buf += '\r';
                    break;
                case 't':
                    if (buf) *buf += '\t';
                    break;
                case 'u': {
                    char32_t u = 0;
                    if (!hex4(u)) return false;
                    if (QChar::isHighSurrogate(u) && end_ - p_ >= 6 && p_[0] == '\\' &&
                        p_[1] == 'u') {
                        const char* save = p_;
                        p_ += 2;
                        char32_t low = 0;
                        if (!hex4(low)) return false;
                        if (QChar::isLowSurrogate(low)) {
                            u = QChar::surrogateToUcs4(char16_t(u), char16_t(low));
                        } else {
                            p_ = save;
                        }
                    }
                    if (buf) appendUtf8(*buf, QChar::isSurrogate(u) ? 0xfffd : u);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    bool hex4(char32_t& out) {
        if (end_ - p_ < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            int v = 0;
            if (isDigit(c)) {
                v = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                v = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                v = c - 'A' + 10;
            } else {
                return false;
            }
            out = out * 16 + char32_t(v);
        }
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool peek(char c) const { return p_ < end_ && *p_ == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++p_;
        return true;
    }
    bool literal(std::string_view word) {
        if (size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }
    bool atEnd() {
        space();
        return p_ == end_;
    }

    bool syntax(const char* what = nullptr) {
        if (syntaxError_.isEmpty()) {
            const qint64 at = qint64(offsetOf(p_));
            syntaxError_ =
                what ? core::gofmt("第 %d 字节处%s", at, what)
                : p_ == end_
                    ? core::gofmt("第 %d 字节处内容意外结束", at)
                    : core::gofmt("第 %d 字节处有意外的字符 %q", at,
                                  QString::fromUtf8(p_, std::min<qsizetype>(1, end_ - p_)));
        }
        return false;
    }
    std::unexpected<core::Error> fail() {
        syntax();
        return error();
    }
    std::unexpected<core::Error> error() {
        return core::fail(typeError_.isEmpty() ? syntaxError_ : typeError_);
    }
    std::unexpected<core::Error> typeError(const QString& text) {
        typeError_ = text;
        return error();
    }

    size_t offsetOf(const char* p) const { return base_ + size_t(p - begin_); }

    // Runs `step` from the position until its outcome cannot depend on
    // bytes not read yet: when it stops kLookahead bytes before the window's
    // end, or the window reaches the end of the file. Otherwise it runs
    // again over the same bytes with more read after them.
    template <typename Step>
    bool settled(Step&& step) {
        for (;;) {
            const char* start = p_;
            const bool ok = step();
            if (eof_ || size_t(end_ - p_) >= kLookahead) return ok;
            syntaxError_.clear();
            typeError_.clear();
            if (!refill(start)) return false;
        }
    }

    // Keeps the window's bytes from `from` on, at its front, and reads more
    // after them; the position goes to `from`. The window widens when what
    // it keeps is more than half of it, so a large record is read in a few
    // passes.
    bool refill(const char* from) {
        const size_t kept = size_t(end_ - from);
        base_ += size_t(from - begin_);
        if (kept) std::memmove(window_.data(), from, kept);
        const size_t room = std::max({kept, windowBytes_ / 2, size_t(1)});
        if (window_.size() < kept + room) window_.resize(std::max(kept + room, windowBytes_));
        size_t filled = kept;
        while (filled < window_.size()) {
            const qint64 got = (*read_)(window_.data() + filled, window_.size() - filled);
            if (got < 0) return false;
            if (got == 0) {
                eof_ = true;
                break;
            }
            filled += size_t(got);
        }
        begin_ = window_.data();
        end_ = begin_ + filled;
        p_ = begin_;
        return true;
    }

    const char* p_;
    const char* end_;
    const char* begin_;
    const ReadMore* read_ = nullptr;
    size_t windowBytes_ = 0;
    std::string window_;
    size_t base_ = 0;  // the file offset of begin_
    bool eof_ = true;  // the bytes reach the end of the file
    std::string buf_;
    const char* kindAhead_ = "";
    QString syntaxError_;
    QString typeError_;
};

}  // namespace

std::string_view KeyTexts::keep(std::string_view text) {
    constexpr size_t kBlockBytes = size_t(1) << 20;
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size())
        blocks_.emplace_back().reserve(std::max(kBlockBytes, text.size()));
    std::string& block = blocks_.back();
    const size_t at = block.size();
    block += text;
    return std::string_view(block).substr(at, text.size());
}

core::Result<ScannedIndex> scanPhotos(const ReadMore& read, size_t sizeHint, size_t windowBytes) {
    return Parser(read, windowBytes).scan(sizeHint);
}

core::Result<PhotoMeta> decodeRecord(std::string_view bytes) {
    return Parser(bytes).one();
}

void appendRecord(std::string& out, const PhotoMeta& p) {
    auto key = [&](std::string_view k) {
        out += "    \"";
        out += k;
        out += "\": ";
    };
    out += "{\n";
    for (size_t i = 0; i < fieldKeys.size(); ++i) {
        const Field f = Field(i);
        key(fieldKeys[i]);
        if (const QString* text = textField(p, f)) {
            appendQuoted(out, *text);
        } else {
            out += std::to_string(f == Field::ShootRound ? qint64(p.ShootRound) : p.FileSize);
        }
        out += ",\n";
    }
    for (const model::PhotoMetaExtra& e : p.Extra) {
        out += "    ";
        appendQuoted(out, e.Key);
        out += ": ";
        out.append(e.Value.constData(), size_t(e.Value.size()));
        out += ",\n";
    }
    out.resize(out.size() - 2);  // the last member has no comma
    out += "\n  }";
}

}  // namespace velmora::photo::photosjson
