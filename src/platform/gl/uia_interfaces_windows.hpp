#pragma once

// The UI Automation declarations MinGW-w64's headers lack: the control
// pattern interfaces a provider implements, and the identifiers of the
// control types, events and live settings the launcher's providers use.
// The interfaces follow UIAutomationCore.idl (method order and IIDs).
// uiautomationcoreapi.h is not included: one of its declarations names a
// parameter `new`, which C++ cannot compile.
#include <ole2.h>
#include <uiautomationcore.h>
#include <windows.h>

// COM interfaces have no virtual destructor: an object is freed by its own
// Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace moonvale::platform::uia {

// WM_GETOBJECT's object id for UI Automation, and the first element of a
// fragment's runtime id that has the window's own put before it.
constexpr LONG ROOT_OBJECT_ID = -25;
constexpr int APPEND_RUNTIME_ID = 3;

constexpr HRESULT ELEMENT_NOT_ENABLED = static_cast<HRESULT>(0x80040200);
constexpr HRESULT ELEMENT_NOT_AVAILABLE = static_cast<HRESULT>(0x80040201);
constexpr HRESULT INVALID_OPERATION = static_cast<HRESULT>(0x80131509);

constexpr CONTROLTYPEID BUTTON_CONTROL_TYPE = 50000;
constexpr CONTROLTYPEID CHECK_BOX_CONTROL_TYPE = 50002;
constexpr CONTROLTYPEID EDIT_CONTROL_TYPE = 50004;
constexpr CONTROLTYPEID PROGRESS_BAR_CONTROL_TYPE = 50012;
constexpr CONTROLTYPEID TEXT_CONTROL_TYPE = 50020;

constexpr PATTERNID INVOKE_PATTERN = 10000;
constexpr PATTERNID VALUE_PATTERN = 10002;
constexpr PATTERNID RANGE_VALUE_PATTERN = 10003;
constexpr PATTERNID TOGGLE_PATTERN = 10015;

constexpr PROPERTYID CONTROL_TYPE_PROPERTY = 30003;
constexpr PROPERTYID NAME_PROPERTY = 30005;
constexpr PROPERTYID HAS_KEYBOARD_FOCUS_PROPERTY = 30008;
constexpr PROPERTYID IS_KEYBOARD_FOCUSABLE_PROPERTY = 30009;
constexpr PROPERTYID IS_ENABLED_PROPERTY = 30010;
constexpr PROPERTYID AUTOMATION_ID_PROPERTY = 30011;
constexpr PROPERTYID IS_CONTROL_ELEMENT_PROPERTY = 30016;
constexpr PROPERTYID IS_CONTENT_ELEMENT_PROPERTY = 30017;
constexpr PROPERTYID IS_PASSWORD_PROPERTY = 30019;
constexpr PROPERTYID IS_OFFSCREEN_PROPERTY = 30022;
constexpr PROPERTYID LIVE_SETTING_PROPERTY = 30135;

constexpr EVENTID FOCUS_CHANGED_EVENT = 20005;
constexpr EVENTID LIVE_REGION_CHANGED_EVENT = 20024;
constexpr EVENTID NOTIFICATION_EVENT = 20035;

enum LiveSetting { LIVE_OFF = 0, LIVE_POLITE = 1, LIVE_ASSERTIVE = 2 };
enum ToggleState { TOGGLE_OFF = 0, TOGGLE_ON = 1, TOGGLE_INDETERMINATE = 2 };

// A notification's kind and how a screen reader queues it (NotificationKind
// and NotificationProcessing of UIAutomationCore.idl).
enum NotificationKind {
    NOTIFICATION_ITEM_ADDED = 0,
    NOTIFICATION_ITEM_REMOVED = 1,
    NOTIFICATION_ACTION_COMPLETED = 2,
    NOTIFICATION_ACTION_ABORTED = 3,
    NOTIFICATION_OTHER = 4,
};
enum NotificationProcessing {
    PROCESSING_IMPORTANT_ALL = 0,
    PROCESSING_IMPORTANT_MOST_RECENT = 1,
    PROCESSING_ALL = 2,
    PROCESSING_MOST_RECENT = 3,
    PROCESSING_CURRENT_THEN_MOST_RECENT = 4,
};

// {54fcb24b-e18e-47a2-b4d3-eccbe77599a2}
constexpr IID IID_INVOKE_PROVIDER = {
    0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};
// {c7935180-6fb3-4201-b174-7df73adbf64a}
constexpr IID IID_VALUE_PROVIDER = {
    0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}};
// {56d00bd0-c4f4-433c-a836-1a52a57e0892}
constexpr IID IID_TOGGLE_PROVIDER = {
    0x56d00bd0, 0xc4f4, 0x433c, {0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92}};
// {36dc7aef-33e6-4691-afe1-2be7274b3d33}
constexpr IID IID_RANGE_VALUE_PROVIDER = {
    0x36dc7aef, 0x33e6, 0x4691, {0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33}};

class InvokeProvider : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

class ValueProvider : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
};

class ToggleProvider : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ToggleState(int* state) = 0;
};

class RangeValueProvider : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) = 0;
};

// The entry points of uiautomationcore.dll, which MinGW-w64 has no import
// library for. Loaded from the system folder once; null when the system
// has no UI Automation. Any thread. The notification event came with
// Windows 10 1709 (wine 8.0 lacks it) and the disconnection with Windows 8:
// either may be null.
struct UiaLibrary {
    LRESULT(WINAPI* return_raw_element_provider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* host_provider_from_hwnd)(HWND, IRawElementProviderSimple**) = nullptr;
    HRESULT(WINAPI* raise_automation_event)(IRawElementProviderSimple*, EVENTID) = nullptr;
    BOOL(WINAPI* clients_are_listening)() = nullptr;
    HRESULT(WINAPI* disconnect_provider)(IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* raise_notification_event)
    (IRawElementProviderSimple*, NotificationKind, NotificationProcessing, BSTR text, BSTR activity) =
        nullptr;
};
[[nodiscard]] const UiaLibrary* uia_library();

} // namespace moonvale::platform::uia

#pragma GCC diagnostic pop
