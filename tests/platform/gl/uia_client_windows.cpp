// A UI Automation client, as a screen reader starts: it takes a window by
// its handle (--window HEX) or its process (--process PID, waited for), asks
// UI Automation for the window's node and walks its children, and prints
// one line per element:
//   AutomationId <TAB> ControlType <TAB> Name <TAB> IsPassword (0 or 1)
// and, with --focus 1, <TAB> HasKeyboardFocus (0 or 1) after it.
// It retries (a bounded number of times) until the window shows elements,
// or one with the AutomationId given by --until ID, since a launcher
// describes its screen only once a client has asked.
// Exit 0 with the lines, 1 when no window or no element was found.
#include "base/utf16.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <ole2.h>
#include <string>
#include <uiautomationcore.h>
#include <windows.h>

namespace {

DECLARE_HANDLE(HUIANODE);

enum ConditionType { ConditionType_True = 0 };
struct UiaCondition {
    ConditionType type;
};
enum TreeScope { TreeScope_Element = 1 };
enum AutomationElementMode { AutomationElementMode_Full = 1 };
struct UiaCacheRequest {
    UiaCondition* view_condition;
    TreeScope scope;
    PROPERTYID* properties;
    int property_count;
    PATTERNID* patterns;
    int pattern_count;
    AutomationElementMode mode;
};

constexpr PROPERTYID CONTROL_TYPE = 30003;
constexpr PROPERTYID NAME = 30005;
constexpr PROPERTYID HAS_KEYBOARD_FOCUS = 30008;
constexpr PROPERTYID AUTOMATION_ID = 30011;
constexpr PROPERTYID IS_PASSWORD = 30019;

struct Uia {
    HRESULT(WINAPI* node_from_handle)(HWND, HUIANODE*) = nullptr;
    HRESULT(WINAPI* navigate)
    (HUIANODE, NavigateDirection, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
    HRESULT(WINAPI* get_property_value)(HUIANODE, PROPERTYID, VARIANT*) = nullptr;
    HRESULT(WINAPI* node_from_variant)(VARIANT*, HUIANODE*) = nullptr;
    BOOL(WINAPI* node_release)(HUIANODE) = nullptr;
};

template <typename Pointer> bool load(HMODULE module, Pointer& pointer, const char* name) {
    pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return pointer != nullptr;
}

std::string utf8(BSTR text) {
    if (text == nullptr) {
        return {};
    }
    const auto converted = moonvale::utf8_from_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
    return converted.value_or("?");
}

std::string property_text(const Uia& uia, HUIANODE node, PROPERTYID property) {
    VARIANT value;
    VariantInit(&value);
    std::string text = "-";
    if (SUCCEEDED(uia.get_property_value(node, property, &value))) {
        if (value.vt == VT_BSTR) {
            text = utf8(value.bstrVal);
        } else if (value.vt == VT_I4) {
            text = std::to_string(value.lVal);
        } else if (value.vt == VT_BOOL) {
            text = value.boolVal != VARIANT_FALSE ? "1" : "0";
        }
    }
    VariantClear(&value);
    return text;
}

// The node in a navigation's answer, or null when there is none.
HUIANODE navigate(const Uia& uia, HUIANODE from, NavigateDirection direction) {
    UiaCondition every{ConditionType_True};
    UiaCacheRequest request{&every, TreeScope_Element, nullptr, 0, nullptr, 0, AutomationElementMode_Full};
    SAFEARRAY* answer = nullptr;
    BSTR structure = nullptr;
    HUIANODE node = nullptr;
    if (SUCCEEDED(uia.navigate(from, direction, &every, &request, &answer, &structure)) &&
        answer != nullptr) {
        LONG index[2] = {0, 0};
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(SafeArrayGetElement(answer, index, &value))) {
            (void)uia.node_from_variant(&value, &node);
        }
        VariantClear(&value);
        SafeArrayDestroy(answer);
    }
    SysFreeString(structure);
    return node;
}

struct Options {
    HWND window = nullptr;
    DWORD process = 0;
    std::string until;
    bool focus = false;
};

// The shown top-level window of a process (GLFW's helper window is hidden).
HWND window_of_process(DWORD process) {
    struct Search {
        DWORD process;
        HWND found;
    } search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND find_window(const Options& options) {
    if (options.window != nullptr) {
        return options.window;
    }
    for (int attempt = 0; options.process != 0 && attempt < 600; ++attempt) {
        if (HWND window = window_of_process(options.process)) {
            return window;
        }
        Sleep(100);
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    Options options;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string name = argv[k];
        if (name == "--window") {
            options.window =
                reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[k + 1], nullptr, 16)));
        } else if (name == "--process") {
            options.process = static_cast<DWORD>(std::strtoul(argv[k + 1], nullptr, 10));
        } else if (name == "--until") {
            options.until = argv[k + 1];
        } else if (name == "--focus") {
            options.focus = std::string(argv[k + 1]) == "1";
        }
    }
    HWND window = find_window(options);
    if (window == nullptr) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HMODULE module = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    Uia uia;
    if (module == nullptr || !load(module, uia.node_from_handle, "UiaNodeFromHandle") ||
        !load(module, uia.navigate, "UiaNavigate") ||
        !load(module, uia.get_property_value, "UiaGetPropertyValue") ||
        !load(module, uia.node_from_variant, "UiaHUiaNodeFromVariant") ||
        !load(module, uia.node_release, "UiaNodeRelease")) {
        std::fprintf(stderr, "no UI Automation\n");
        return 1;
    }
    // The window's node is asked for once; navigating from it asks the
    // window's providers, which answer from the last published description.
    HUIANODE root = nullptr;
    if (FAILED(uia.node_from_handle(window, &root)) || root == nullptr) {
        std::fprintf(stderr, "UiaNodeFromHandle failed\n");
        return 1;
    }
    std::string lines;
    for (int attempt = 0; attempt < 900; ++attempt) {
        lines.clear();
        bool until_seen = options.until.empty();
        HUIANODE node = navigate(uia, root, NavigateDirection_FirstChild);
        for (int count = 0; node != nullptr && count < 100; ++count) {
            const std::string id = property_text(uia, node, AUTOMATION_ID);
            until_seen = until_seen || id == options.until;
            lines += id + "\t" + property_text(uia, node, CONTROL_TYPE) + "\t" +
                     property_text(uia, node, NAME) + "\t" + property_text(uia, node, IS_PASSWORD);
            if (options.focus) {
                lines += "\t" + property_text(uia, node, HAS_KEYBOARD_FOCUS);
            }
            lines += "\n";
            HUIANODE next = navigate(uia, node, NavigateDirection_NextSibling);
            uia.node_release(node);
            node = next;
        }
        if (!lines.empty() && until_seen) {
            uia.node_release(root);
            std::fputs(lines.c_str(), stdout);
            return 0;
        }
        Sleep(100);
    }
    uia.node_release(root);
    std::fprintf(stderr, "no elements%s%s\n", lines.empty() ? "" : "; the last seen:\n", lines.c_str());
    return 1;
}
