// UI Automation providers for the launcher's window: one fragment root for
// the window's client area and one fragment per element of the published
// description. UI Automation calls them on threads of its own (they are not
// marked for COM threading, which wine does not support), so every call
// reads the tree under its lock and at most queues a request for the frame
// loop; none of them touches the launcher or the window's state.
#include "platform/gl/uia_provider_windows.hpp"

#include "base/utf16.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

// The providers are COM objects, freed by their own Release.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace moonvale::platform::uia {

namespace {

BSTR new_bstr(const std::string& text) {
    const auto wide = utf16_from_utf8(text);
    if (!wide) {
        return SysAllocString(L"");
    }
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide->data()), static_cast<UINT>(wide->size()));
}

void set_text(VARIANT* out, const std::string& text) {
    out->vt = VT_BSTR;
    out->bstrVal = new_bstr(text);
}

void set_int(VARIANT* out, int value) {
    out->vt = VT_I4;
    out->lVal = value;
}

void set_bool(VARIANT* out, bool value) {
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

CONTROLTYPEID control_type(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::Text:
    case AccessibleRole::PasswordText:
        return EDIT_CONTROL_TYPE;
    case AccessibleRole::Button:
        return BUTTON_CONTROL_TYPE;
    case AccessibleRole::CheckBox:
        return CHECK_BOX_CONTROL_TYPE;
    case AccessibleRole::ProgressBar:
        return PROGRESS_BAR_CONTROL_TYPE;
    case AccessibleRole::Label:
        break;
    }
    return TEXT_CONTROL_TYPE;
}

// The texts a screen reader announces when they change: a failure or a
// check's message at once, a job's status when the reader is idle.
LiveSetting live_setting(const AccessibleElement& element) {
    switch (element.news) {
    case AccessibleNews::Alert:
        return LIVE_ASSERTIVE;
    case AccessibleNews::Status:
        return LIVE_POLITE;
    case AccessibleNews::None:
        break;
    }
    return LIVE_OFF;
}

// The part every provider object shares: its count of references.
template <typename Self> class ComObject {
  public:
    ULONG add_ref() { return ++m_references; }
    ULONG release() {
        const ULONG left = --m_references;
        if (left == 0) {
            delete static_cast<Self*>(this);
        }
        return left;
    }

  private:
    std::atomic<ULONG> m_references{1};
};

IRawElementProviderFragment* new_fragment(UiaTree& tree, const std::string& id);
IRawElementProviderFragmentRoot* new_root(UiaTree& tree);

class RootProvider final : public IRawElementProviderSimple,
                           public IRawElementProviderFragment,
                           public IRawElementProviderFragmentRoot,
                           public ComObject<RootProvider> {
  public:
    explicit RootProvider(std::shared_ptr<UiaTree> tree) : m_tree(std::move(tree)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple) {
            *out = static_cast<IRawElementProviderSimple*>(this);
        } else if (iid == IID_IRawElementProviderFragment) {
            *out = static_cast<IRawElementProviderFragment*>(this);
        } else if (iid == IID_IRawElementProviderFragmentRoot) {
            *out = static_cast<IRawElementProviderFragmentRoot*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        add_ref();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (out == nullptr)
            return E_POINTER;
        VariantInit(out);
        if (!m_tree->is_open())
            return ELEMENT_NOT_AVAILABLE;
        if (property == NAME_PROPERTY)
            set_text(out, m_tree->window_name());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        const UiaLibrary* library = uia_library();
        if (library == nullptr || !m_tree->is_open() || m_tree->window() == nullptr)
            return S_OK;
        return library->host_provider_from_hwnd(m_tree->window(), out);
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                       IRawElementProviderFragment** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!m_tree->is_open())
            return ELEMENT_NOT_AVAILABLE;
        const std::size_t count = m_tree->size();
        if (count == 0)
            return S_OK;
        if (direction == NavigateDirection_FirstChild)
            *out = new_fragment(*m_tree, m_tree->id_at(0));
        else if (direction == NavigateDirection_LastChild)
            *out = new_fragment(*m_tree, m_tree->id_at(count - 1));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        // A fragment root hosted in a window takes the window's runtime id.
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        // The host provider gives the window's rectangle.
        if (out == nullptr)
            return E_POINTER;
        *out = UiaRect{0, 0, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (out == nullptr)
            return E_POINTER;
        add_ref();
        *out = static_cast<IRawElementProviderFragmentRoot*>(this);
        return S_OK;
    }

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                       IRawElementProviderFragment** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!m_tree->is_open())
            return ELEMENT_NOT_AVAILABLE;
        const std::string id = m_tree->id_at_point(x, y);
        if (!id.empty())
            *out = new_fragment(*m_tree, id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!m_tree->is_open())
            return ELEMENT_NOT_AVAILABLE;
        const std::string id = m_tree->focused_id();
        if (!id.empty())
            *out = new_fragment(*m_tree, id);
        return S_OK;
    }

  private:
    std::shared_ptr<UiaTree> m_tree;
};

// One element, named by its id: each call finds it in the last published
// description, so a provider a client keeps across frames follows the
// element, and answers ELEMENT_NOT_AVAILABLE once its view is gone.
class ElementProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public ValueProvider,
                              public InvokeProvider,
                              public ToggleProvider,
                              public RangeValueProvider,
                              public ComObject<ElementProvider> {
  public:
    ElementProvider(std::shared_ptr<UiaTree> tree, std::string id, int runtime_number)
        : m_tree(std::move(tree)), m_id(std::move(id)), m_runtime_number(runtime_number) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple) {
            *out = static_cast<IRawElementProviderSimple*>(this);
        } else if (iid == IID_IRawElementProviderFragment) {
            *out = static_cast<IRawElementProviderFragment*>(this);
        } else {
            IUnknown* pattern = pattern_for_iid(iid);
            *out = pattern;
            if (pattern == nullptr)
                return E_NOINTERFACE;
        }
        add_ref();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        const AccessibleRole role = found.element.role;
        if (pattern == VALUE_PATTERN && role == AccessibleRole::Text)
            *out = static_cast<ValueProvider*>(this);
        else if (pattern == INVOKE_PATTERN && role == AccessibleRole::Button)
            *out = static_cast<InvokeProvider*>(this);
        else if (pattern == TOGGLE_PATTERN && role == AccessibleRole::CheckBox)
            *out = static_cast<ToggleProvider*>(this);
        else if (pattern == RANGE_VALUE_PATTERN && role == AccessibleRole::ProgressBar)
            *out = static_cast<RangeValueProvider*>(this);
        if (*out != nullptr)
            add_ref();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (out == nullptr)
            return E_POINTER;
        VariantInit(out);
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        const AccessibleElement& element = found.element;
        switch (property) {
        case CONTROL_TYPE_PROPERTY:
            set_int(out, control_type(element.role));
            break;
        case NAME_PROPERTY:
            set_text(out, element.name);
            break;
        case AUTOMATION_ID_PROPERTY:
            set_text(out, element.id);
            break;
        case IS_PASSWORD_PROPERTY:
            set_bool(out, element.role == AccessibleRole::PasswordText);
            break;
        case HAS_KEYBOARD_FOCUS_PROPERTY:
            set_bool(out, element.focused);
            break;
        case IS_KEYBOARD_FOCUSABLE_PROPERTY:
            set_bool(out, element.focusable);
            break;
        case IS_ENABLED_PROPERTY:
            set_bool(out, element.enabled);
            break;
        case IS_CONTROL_ELEMENT_PROPERTY:
        case IS_CONTENT_ELEMENT_PROPERTY:
            set_bool(out, true);
            break;
        case IS_OFFSCREEN_PROPERTY:
            set_bool(out, false);
            break;
        case LIVE_SETTING_PROPERTY:
            if (const LiveSetting live = live_setting(element); live != LIVE_OFF)
                set_int(out, live);
            break;
        default:
            break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return S_OK;
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                       IRawElementProviderFragment** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        switch (direction) {
        case NavigateDirection_Parent: {
            IRawElementProviderFragmentRoot* root = new_root(*m_tree);
            root->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(out));
            root->Release();
            break;
        }
        case NavigateDirection_NextSibling:
            if (const std::string next = m_tree->id_at(found.index + 1); !next.empty())
                *out = new_fragment(*m_tree, next);
            break;
        case NavigateDirection_PreviousSibling:
            if (found.index > 0)
                *out = new_fragment(*m_tree, m_tree->id_at(found.index - 1));
            break;
        default:
            break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = SafeArrayCreateVector(VT_I4, 0, 2);
        if (*out == nullptr)
            return E_OUTOFMEMORY;
        LONG index = 0;
        int value = APPEND_RUNTIME_ID;
        SafeArrayPutElement(*out, &index, &value);
        index = 1;
        value = m_runtime_number;
        SafeArrayPutElement(*out, &index, &value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = UiaRect{0, 0, 0, 0};
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        *out = m_tree->screen_rect(found.element.bounds);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override {
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        if (!found.element.focusable)
            return INVALID_OPERATION;
        if (!found.element.enabled)
            return ELEMENT_NOT_ENABLED;
        m_tree->request(AccessibleRequest{AccessibleRequest::Kind::Focus, m_id, {}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = new_root(*m_tree);
        return S_OK;
    }

    // Value: the player name's text; setting it is a request the frame
    // loop answers with the field's own rules.
    HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
        if (value == nullptr)
            return E_POINTER;
        HRESULT usable = check(AccessibleRole::Text);
        if (FAILED(usable))
            return usable;
        const auto text = utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(value)));
        if (!text)
            return E_INVALIDARG;
        m_tree->request(AccessibleRequest{AccessibleRequest::Kind::SetValue, m_id, *text});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        *out = new_bstr(found.element.role == AccessibleRole::Text ? found.element.value : std::string());
        return S_OK;
    }
    // Shared by Value and RangeValue: the name field is read-only while
    // disabled, the progress always.
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
        if (out == nullptr)
            return E_POINTER;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        *out = found.element.role != AccessibleRole::Text || !found.element.enabled;
        return S_OK;
    }

    // Invoke: a button's press, queued as the frame loop's Activate.
    HRESULT STDMETHODCALLTYPE Invoke() override {
        HRESULT usable = check(AccessibleRole::Button);
        if (FAILED(usable))
            return usable;
        m_tree->request(AccessibleRequest{AccessibleRequest::Kind::Activate, m_id, {}});
        return S_OK;
    }

    // Toggle: "Remember me", also an Activate.
    HRESULT STDMETHODCALLTYPE Toggle() override {
        HRESULT usable = check(AccessibleRole::CheckBox);
        if (FAILED(usable))
            return usable;
        m_tree->request(AccessibleRequest{AccessibleRequest::Kind::Activate, m_id, {}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) override {
        if (out == nullptr)
            return E_POINTER;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        *out = found.element.checked ? TOGGLE_ON : TOGGLE_OFF;
        return S_OK;
    }

    // RangeValue: the share done in percent, 0 while it is not known.
    HRESULT STDMETHODCALLTYPE SetValue(double) override { return INVALID_OPERATION; }
    HRESULT STDMETHODCALLTYPE get_Value(double* out) override {
        if (out == nullptr)
            return E_POINTER;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        const float fraction = found.element.fraction;
        *out = std::isfinite(fraction) && fraction > 0 ? std::min(fraction, 1.0f) * 100.0 : 0.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override { return constant(out, 100); }
    HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override { return constant(out, 0); }
    HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override { return constant(out, 0); }
    HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override { return constant(out, 0); }

  private:
    IUnknown* pattern_for_iid(REFIID iid) {
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return nullptr;
        const AccessibleRole role = found.element.role;
        if (iid == IID_VALUE_PROVIDER && role == AccessibleRole::Text)
            return static_cast<ValueProvider*>(this);
        if (iid == IID_INVOKE_PROVIDER && role == AccessibleRole::Button)
            return static_cast<InvokeProvider*>(this);
        if (iid == IID_TOGGLE_PROVIDER && role == AccessibleRole::CheckBox)
            return static_cast<ToggleProvider*>(this);
        if (iid == IID_RANGE_VALUE_PROVIDER && role == AccessibleRole::ProgressBar)
            return static_cast<RangeValueProvider*>(this);
        return nullptr;
    }

    // Whether the element still exists with the role of the pattern called
    // and takes input now.
    HRESULT check(AccessibleRole role) const {
        UiaTree::Found found;
        if (!m_tree->find(m_id, found) || found.element.role != role)
            return ELEMENT_NOT_AVAILABLE;
        if (!found.element.enabled)
            return ELEMENT_NOT_ENABLED;
        return S_OK;
    }

    HRESULT constant(double* out, double value) const {
        if (out == nullptr)
            return E_POINTER;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found))
            return ELEMENT_NOT_AVAILABLE;
        *out = value;
        return S_OK;
    }

    std::shared_ptr<UiaTree> m_tree;
    std::string m_id;
    int m_runtime_number;
};

IRawElementProviderFragment* new_fragment(UiaTree& tree, const std::string& id) {
    IRawElementProviderSimple* simple = tree.new_element_provider(id);
    if (simple == nullptr)
        return nullptr;
    IRawElementProviderFragment* fragment = nullptr;
    simple->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(&fragment));
    simple->Release();
    return fragment;
}

IRawElementProviderFragmentRoot* new_root(UiaTree& tree) {
    IRawElementProviderSimple* simple = tree.new_root_provider();
    IRawElementProviderFragmentRoot* root = nullptr;
    simple->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(&root));
    simple->Release();
    return root;
}

const AccessibleElement* element_with_id(const AccessibleScreen& screen, const std::string& id) {
    const auto found = std::find_if(screen.elements.begin(), screen.elements.end(),
                                    [&](const AccessibleElement& element) { return element.id == id; });
    return found == screen.elements.end() ? nullptr : &*found;
}

const AccessibleElement* focused_element(const AccessibleScreen& screen) {
    const auto found = std::find_if(screen.elements.begin(), screen.elements.end(),
                                    [](const AccessibleElement& element) { return element.focused; });
    return found == screen.elements.end() ? nullptr : &*found;
}

} // namespace

std::vector<UiaEvent> accessible_events(const AccessibleScreen& before, const AccessibleScreen& after) {
    std::vector<UiaEvent> events;
    const AccessibleElement* focus_before = focused_element(before);
    const AccessibleElement* focus_after = focused_element(after);
    if (focus_after != nullptr && (focus_before == nullptr || focus_before->id != focus_after->id)) {
        events.push_back(UiaEvent{focus_after->id, FOCUS_CHANGED_EVENT});
    }
    // The first description a client gets is read as it stands: only what
    // changes after it is announced.
    if (before.elements.empty()) {
        return events;
    }
    for (const AccessibleElement& is : after.elements) {
        if (is.news == AccessibleNews::None || is.name.empty()) {
            continue;
        }
        const AccessibleElement* was = element_with_id(before, is.id);
        if (was == nullptr || was->name != is.name) {
            events.push_back(UiaEvent{is.id, LIVE_REGION_CHANGED_EVENT});
        }
    }
    return events;
}

UiaTree::UiaTree(HWND window) : m_window(window) {}

std::vector<UiaEvent> UiaTree::publish(const AccessibleScreen& screen, float pixels_per_unit) {
    AccessibleScreen kept = screen;
    // Only the player name's text is a value; whatever else a description
    // carried there (a password's characters above all) stays out.
    for (AccessibleElement& element : kept.elements) {
        if (element.role != AccessibleRole::Text) {
            element.value.clear();
        }
    }
    std::lock_guard lock(m_mutex);
    if (!m_open) {
        return {};
    }
    std::vector<UiaEvent> events = accessible_events(m_screen, kept);
    m_screen = std::move(kept);
    m_pixels_per_unit = std::isfinite(pixels_per_unit) && pixels_per_unit > 0 ? pixels_per_unit : 1;
    return events;
}

std::vector<AccessibleRequest> UiaTree::take_requests() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_requests, {});
}

void UiaTree::close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_screen = {};
    m_requests.clear();
    m_queued = {};
}

IRawElementProviderSimple* UiaTree::new_root_provider() {
    return static_cast<IRawElementProviderSimple*>(new RootProvider(shared_from_this()));
}

IRawElementProviderSimple* UiaTree::new_element_provider(const std::string& id) {
    Found found;
    if (!find(id, found)) {
        return nullptr;
    }
    return static_cast<IRawElementProviderSimple*>(
        new ElementProvider(shared_from_this(), id, runtime_number(id)));
}

bool UiaTree::is_open() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::string UiaTree::window_name() const {
    std::lock_guard lock(m_mutex);
    return m_screen.window_name;
}

bool UiaTree::find(const std::string& id, Found& found) const {
    std::lock_guard lock(m_mutex);
    for (std::size_t k = 0; k < m_screen.elements.size(); ++k) {
        if (m_screen.elements[k].id == id) {
            found = Found{m_screen.elements[k], k};
            return true;
        }
    }
    return false;
}

std::string UiaTree::id_at(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    return index < m_screen.elements.size() ? m_screen.elements[index].id : std::string();
}

std::size_t UiaTree::size() const {
    std::lock_guard lock(m_mutex);
    return m_screen.elements.size();
}

std::string UiaTree::focused_id() const {
    std::lock_guard lock(m_mutex);
    const AccessibleElement* focused = focused_element(m_screen);
    return focused == nullptr ? std::string() : focused->id;
}

UiaRect UiaTree::screen_rect(const Rect& bounds) const {
    float scale = 1;
    {
        std::lock_guard lock(m_mutex);
        scale = m_pixels_per_unit;
    }
    POINT origin{0, 0};
    if (m_window != nullptr) {
        ClientToScreen(m_window, &origin);
    }
    return UiaRect{origin.x + double{bounds.x} * scale, origin.y + double{bounds.y} * scale,
                   double{bounds.w} * scale, double{bounds.h} * scale};
}

std::string UiaTree::id_at_point(double x, double y) const {
    AccessibleScreen screen;
    {
        std::lock_guard lock(m_mutex);
        screen = m_screen;
    }
    for (const AccessibleElement& element : screen.elements) {
        const UiaRect rect = screen_rect(element.bounds);
        if (x >= rect.left && x < rect.left + rect.width && y >= rect.top && y < rect.top + rect.height) {
            return element.id;
        }
    }
    return {};
}

int UiaTree::runtime_number(const std::string& id) {
    std::lock_guard lock(m_mutex);
    const auto [entry, added] = m_runtime_numbers.emplace(id, static_cast<int>(m_runtime_numbers.size()) + 1);
    return entry->second;
}

void UiaTree::request(AccessibleRequest request) {
    std::lock_guard lock(m_mutex);
    if (m_open) {
        m_requests.push_back(std::move(request));
        if (m_queued) {
            m_queued();
        }
    }
}

void UiaTree::on_request(std::function<void()> queued) {
    std::lock_guard lock(m_mutex);
    m_queued = std::move(queued);
}

const UiaLibrary* uia_library() {
    static const UiaLibrary* const library = []() -> const UiaLibrary* {
        HMODULE module = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            return nullptr;
        }
        static UiaLibrary loaded;
        const auto entry = [module](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
                reinterpret_cast<void*>(GetProcAddress(module, name)));
            return pointer != nullptr;
        };
        const bool complete = entry(loaded.return_raw_element_provider, "UiaReturnRawElementProvider") &&
                              entry(loaded.host_provider_from_hwnd, "UiaHostProviderFromHwnd") &&
                              entry(loaded.raise_automation_event, "UiaRaiseAutomationEvent") &&
                              entry(loaded.clients_are_listening, "UiaClientsAreListening");
        (void)entry(loaded.disconnect_provider, "UiaDisconnectProvider");
        return complete ? &loaded : nullptr;
    }();
    return library;
}

} // namespace moonvale::platform::uia
