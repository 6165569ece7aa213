#include "support/codepage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>

namespace velmora::testing::codepage {

namespace {

#ifdef _WIN32

UINT number(CodePage cp) {
    return cp == CodePage::CP936 ? 936 : 1252;
}

bool holdsHere(char16_t ch, CodePage cp) {
    const auto unit = static_cast<wchar_t>(ch);
    char bytes[2];
    BOOL lacks = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a look-alike letter would count as held.
    return WideCharToMultiByte(number(cp), WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, sizeof bytes,
                               nullptr, &lacks) > 0 &&
           !lacks;
}

#else

const char* iconvName(CodePage cp) {
    return cp == CodePage::CP936 ? "CP936" : "CP1252";
}

// Opened descriptors left for the next conversion of their code page and
// direction: opening one costs more than converting a short text, and one
// serves one thread at a time. Free slots rather than a descriptor per
// thread: nothing with a destructor may live in thread_local storage (see
// scripts/check-thread-locals), and the slots need none.
constexpr size_t kSlots = 16;
using Slots = std::array<std::atomic<iconv_t>, kSlots>;
constinit std::array<Slots, 4> idle{};

class Descriptor {
public:
    Descriptor(CodePage cp, bool encoding) : slots_(idle[size_t(cp) * 2 + (encoding ? 1 : 0)]) {
        for (std::atomic<iconv_t>& slot : slots_) {
            cd_ = slot.exchange(nullptr, std::memory_order_acquire);
            if (cd_) return;
        }
        cd_ = encoding ? iconv_open(iconvName(cp), "UTF-16LE")
                       : iconv_open("UTF-16LE", iconvName(cp));
    }
    ~Descriptor() {
        if (cd_ == iconv_t(-1)) return;
        for (std::atomic<iconv_t>& slot : slots_) {
            iconv_t none = nullptr;
            if (slot.compare_exchange_strong(none, cd_, std::memory_order_release)) return;
        }
        iconv_close(cd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // Converts as much of [in, in + inLeft) as it can; iconv leaves `in` at
    // the first sequence it cannot convert. Nothing without a descriptor.
    void convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
        if (cd_ == iconv_t(-1)) return;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in);
        iconv(cd_, &ip, &inLeft, &out, &outLeft);
        in = ip;
    }

private:
    Slots& slots_;
    iconv_t cd_;
};

bool holdsHere(char16_t ch, CodePage cp) {
    QByteArray bytes;
    return encode(QStringView(&ch, 1), cp, bytes) == 1;
}

#endif

}  // namespace

#ifdef _WIN32

qsizetype encode(QStringView text, CodePage cp, QByteArray& out) {
    // WideCharToMultiByte does not say where it put its default character:
    // the held start is found first, and converted in one call.
    qsizetype n = 0;
    while (n < text.size() && holds(text[n].unicode(), cp)) ++n;
    if (n == 0) return 0;
    const qsizetype start = out.size();
    out.resize(start + 2 * n);  // two bytes at most for each unit
    const int written = WideCharToMultiByte(number(cp), WC_NO_BEST_FIT_CHARS,
                                            reinterpret_cast<LPCWCH>(text.utf16()), int(n),
                                            out.data() + start, int(2 * n), nullptr, nullptr);
    out.resize(start + std::max(written, 0));
    return n;
}

qsizetype decode(QByteArrayView bytes, CodePage cp, QString& out) {
    const UINT page = number(cp);
    const auto append = [&](qsizetype n) {
        if (n == 0) return true;
        const qsizetype start = out.size();
        out.resize(start + n);  // one unit at most for each byte
        const int written =
            MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), int(n),
                                reinterpret_cast<LPWSTR>(out.data() + start), int(n));
        out.resize(start + written);
        return written > 0;
    };
    if (append(bytes.size())) return bytes.size();
    // MB_ERR_INVALID_CHARS refuses the whole text without saying where: the
    // readable start is found a character at a time.
    qsizetype end = 0;
    while (end < bytes.size()) {
        const qsizetype width = IsDBCSLeadByteEx(page, BYTE(bytes[end])) ? 2 : 1;
        if (end + width > bytes.size() ||
            MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data() + end, int(width), nullptr,
                                0) == 0) {
            break;
        }
        end += width;
    }
    append(end);
    return end;
}

#else

qsizetype encode(QStringView text, CodePage cp, QByteArray& out) {
    const qsizetype start = out.size();
    out.resize(start + 2 * text.size());  // two bytes at most for each unit
    const char* in = reinterpret_cast<const char*>(text.utf16());
    size_t inLeft = size_t(text.size()) * 2;
    char* op = out.data() + start;
    size_t outLeft = size_t(out.size() - start);
    Descriptor(cp, true).convert(in, inLeft, op, outLeft);
    out.resize(op - out.constData());
    return text.size() - qsizetype(inLeft / 2);
}

qsizetype decode(QByteArrayView bytes, CodePage cp, QString& out) {
    const qsizetype start = out.size();
    out.resize(start + bytes.size());  // one unit at most for each byte
    const char* in = bytes.data();
    size_t inLeft = size_t(bytes.size());
    char* opStart = reinterpret_cast<char*>(out.data() + start);
    char* op = opStart;
    size_t outLeft = size_t(bytes.size()) * 2;
    Descriptor(cp, false).convert(in, inLeft, op, outLeft);
    out.resize(start + (op - opStart) / 2);
    return bytes.size() - qsizetype(inLeft);
}

#endif

bool holds(char16_t ch, CodePage cp) {
    if (ch < 0x80) return true;
    if (QChar::isSurrogate(ch)) return false;
    // Each answer is kept for the process (0: not asked yet, 1: no, 2: yes);
    // two threads that ask at once both find the same.
    static constinit std::array<std::array<std::atomic<quint8>, 0x10000>, 2> known{};
    std::atomic<quint8>& k = known[size_t(cp)][ch];
    quint8 answer = k.load(std::memory_order_relaxed);
    if (answer == 0) {
        answer = holdsHere(ch, cp) ? 2 : 1;
        k.store(answer, std::memory_order_relaxed);
    }
    return answer == 2;
}

}  // namespace velmora::testing::codepage
