// The Win32 clipboard, read directly rather than through GLFW, which keeps
// the last text it read in a buffer of its own until the next read. The
// clipboard's UTF-16 text is converted straight into the caller's buffer,
// so no other copy of it is made in the launcher.
#include "base/utf8.hpp"
#include "platform/gl/clipboard.hpp"

#include <string>
#include <windows.h>

namespace moonvale::platform {

namespace {

// Another program may hold the clipboard open for a moment: the read tries
// again this often until its deadline.
constexpr DWORD OPEN_RETRY_MILLISECONDS = 10;

// Appends the UTF-8 form of one code point when it fits within `limit`.
bool append_code_point(std::string& text, char32_t c, std::size_t limit) {
    char bytes[4];
    const std::size_t count = encode_code_point(c, bytes);
    const bool fits = text.size() + count <= limit;
    if (fits) {
        text.append(bytes, count);
    }
    SecureZeroMemory(bytes, sizeof bytes);
    return fits;
}

// Converts UTF-16 up to its first zero or the end of the block, whichever
// comes first, until `limit` bytes are reached. Lone surrogates are dropped.
void append_utf8(std::string& text, const wchar_t* units, std::size_t count, std::size_t limit) {
    for (std::size_t k = 0; k < count && units[k] != L'\0'; ++k) {
        char32_t c = static_cast<char16_t>(units[k]);
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char32_t low = k + 1 < count ? static_cast<char16_t>(units[k + 1]) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                continue;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++k;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            continue;
        }
        if (!append_code_point(text, c, limit)) {
            return;
        }
    }
}

} // namespace

void read_clipboard_text(SecretString& text, std::size_t limit, ClipboardClock::time_point deadline) {
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) == 0) {
        return;
    }
    bool open = OpenClipboard(nullptr) != 0;
    while (!open && ClipboardClock::now() < deadline) {
        Sleep(OPEN_RETRY_MILLISECONDS);
        open = OpenClipboard(nullptr) != 0;
    }
    if (!open) {
        return;
    }
    // The block belongs to the clipboard: it is read, never changed or freed
    // here. An owner that renders its text only when asked is asked here,
    // and the call waits for its answer without a bound of its own.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            reserve_secret(text.text(), text.text().size() + limit);
            append_utf8(text.text(), units, GlobalSize(data) / sizeof(wchar_t), text.text().size() + limit);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
}

} // namespace moonvale::platform
