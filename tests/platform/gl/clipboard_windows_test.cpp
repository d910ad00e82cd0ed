// The clipboard read against the real Win32 clipboard, with an owner that
// renders its text only when asked (delayed rendering) and takes its time to
// answer, as a busy or hung program does.
#include "platform/gl/clipboard.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <windows.h>

namespace moonvale::platform {
namespace {

// A window of its own thread that owns the clipboard with CF_UNICODETEXT
// promised but not given, and answers the request for it only once
// answer() is called.
class LateClipboardOwner {
  public:
    explicit LateClipboardOwner(std::wstring text)
        : m_text(std::move(text)), m_owned(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_answer(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_thread([this] { run(); }) {}
    LateClipboardOwner(const LateClipboardOwner&) = delete;
    LateClipboardOwner& operator=(const LateClipboardOwner&) = delete;
    ~LateClipboardOwner() {
        answer();
        if (m_window != nullptr) {
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        }
        m_thread.join();
        CloseHandle(m_owned);
        CloseHandle(m_answer);
    }

    [[nodiscard]] bool owns() const {
        return WaitForSingleObject(m_owned, 10000) == WAIT_OBJECT_0 && m_window;
    }
    void answer() { SetEvent(m_answer); }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<LateClipboardOwner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_RENDERFORMAT && w == CF_UNICODETEXT && self != nullptr) {
            const std::size_t size = (self->m_text.size() + 1) * sizeof(wchar_t);
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
            std::memcpy(GlobalLock(block), self->m_text.c_str(), size);
            GlobalUnlock(block);
            SetClipboardData(CF_UNICODETEXT, block);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    void run() {
        WNDCLASSW type{};
        type.lpfnWndProc = &procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"MoonvaleLateClipboardOwner";
        RegisterClassW(&type);
        m_window =
            CreateWindowW(type.lpszClassName, L"", 0, 0, 0, 1, 1, nullptr, nullptr, type.hInstance, nullptr);
        if (m_window != nullptr) {
            SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            if (OpenClipboard(m_window)) {
                EmptyClipboard();
                SetClipboardData(CF_UNICODETEXT, nullptr);
                CloseClipboard();
            }
        }
        SetEvent(m_owned);
        // Busy: the request for the text waits in the queue until then.
        WaitForSingleObject(m_answer, INFINITE);
        MSG message;
        while (m_window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    std::wstring m_text;
    HANDLE m_owned;
    HANDLE m_answer;
    HWND m_window = nullptr;
    std::thread m_thread;
};

// The read runs off its caller: while the owner keeps it waiting the caller
// polls on (a read on the caller's thread would hold it in the constructor),
// and the text arrives, as UTF-8, once the owner answers.
TEST(ClipboardReadWindows, AnOwnerThatAnswersLateNeverHoldsTheCallerUp) {
    LateClipboardOwner owner(L"late\u00e9 \U0001F319 text");
    ASSERT_TRUE(owner.owns());
    ClipboardRead read(4096);
    for (int poll = 0; poll < 50; ++poll) {
        ASSERT_FALSE(read.ended()) << "the read ended before the owner answered";
        Sleep(10);
    }
    EXPECT_FALSE(read.overdue());
    owner.answer();
    for (int poll = 0; poll < 1000 && !read.ended(); ++poll) {
        Sleep(10);
    }
    ASSERT_TRUE(read.ended());
    EXPECT_EQ(read.text().text(), "late\xC3\xA9 \xF0\x9F\x8C\x99 text");
}

} // namespace
} // namespace moonvale::platform
