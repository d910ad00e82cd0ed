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

// The caller owns the result and frees it with SysFreeString, or hands it on in a VARIANT or an
// out parameter whose receiver frees it. Text that utf16_from_utf8 cannot convert becomes an empty
// string, not an error.
BSTR new_bstr(const std::string& text) {
    const auto wide = utf16_from_utf8(text);
    if (!wide) {
        return SysAllocString(L"");
    }
    // The length is counted in 16-bit units and passed explicitly, so a null character inside the
    // text does not cut it short. The cast holds because OLECHAR is 16 bits wide on Windows.
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide->data()), static_cast<UINT>(wide->size()));
}

// Like set_int and set_bool, this overwrites the variant without clearing it. The callers run
// VariantInit first; a variant that already held a string would leak it here.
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
    // VARIANT_TRUE is -1, not 1, so the C++ bool has to be mapped and not just assigned.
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

// The fields whose value is what the screen shows in them: the player
// name's characters, a password's stars.
bool has_value(AccessibleRole role) {
    return role == AccessibleRole::Text || role == AccessibleRole::PasswordText;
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

// What every provider object shares: its count of references, the
// interfaces every provider answers (IUnknown, the simple provider, the
// fragment) and its options. `Self::extra_interface` gives the others it
// implements, or null.
template <typename Self, typename... Extra>
class Provider : public IRawElementProviderSimple, public IRawElementProviderFragment, public Extra... {
  public:
    // Answers with a pointer to the base that matches the IID, since each base has its own vtable.
    // IUnknown is answered with the simple provider's pointer, so an object gives the same
    // IUnknown whichever interface is asked; COM compares identities that way.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple) {
            *out = static_cast<IRawElementProviderSimple*>(this);
        } else if (iid == IID_IRawElementProviderFragment) {
            *out = static_cast<IRawElementProviderFragment*>(this);
        } else {
            *out = static_cast<Self*>(this)->extra_interface(iid);
            // The null is already stored in *out here, as COM asks of a failed QueryInterface.
            if (*out == nullptr) {
                return E_NOINTERFACE;
            }
        }
        // The pointer handed out carries its own reference, which the receiver must release.
        AddRef();
        return S_OK;
    }
    // Each base brings its own IUnknown, but this one override fills the slot in them all. All of
    // an object's interfaces therefore share one count.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            // There is no virtual destructor, so the delete has to go through the final type for
            // the members of Self to be destroyed. After it the object is gone, which is why the
            // method returns the local copy and not m_references.
            delete static_cast<Self*>(this);
        }
        return left;
    }

    // Served in the launcher's process, on UI Automation's threads.
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        return S_OK;
    }

  private:
    // Starts at 1 for whoever calls new. A creator that passes on a pointer got from
    // QueryInterface must release this first reference, as new_fragment and new_root do.
    std::atomic<ULONG> m_references{1};
};

IRawElementProviderFragment* new_fragment(UiaTree& tree, const std::string& id);
IRawElementProviderFragmentRoot* new_root(UiaTree& tree);

// Holds nothing but the shared tree, so two root objects made at different times answer alike.
// Clients may keep one after the window is gone; the shared pointer keeps the tree alive for it,
// and is_open tells it to refuse.
class RootProvider final : public Provider<RootProvider, IRawElementProviderFragmentRoot> {
  public:
    explicit RootProvider(std::shared_ptr<UiaTree> tree) : m_tree(std::move(tree)) {}

    void* extra_interface(REFIID iid) {
        return iid == IID_IRawElementProviderFragmentRoot
                   ? static_cast<IRawElementProviderFragmentRoot*>(this)
                   : nullptr;
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** out) override {
        // The root supports no control pattern. A null pointer with S_OK is how a provider says
        // so.
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Leaves VT_EMPTY in place for the properties not handled below. UI Automation reads that
        // as "not supplied" and falls back to the host provider or a default.
        VariantInit(out);
        if (!m_tree->is_open()) {
            return ELEMENT_NOT_AVAILABLE;
        }
        if (property == NAME_PROPERTY) {
            set_text(out, m_tree->window_name());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        const UiaLibrary* library = uia_library();
        // With no host to give, the answer stays null with S_OK. Otherwise UI Automation makes the
        // window's own provider, which supplies what this root leaves out.
        if (library == nullptr || !m_tree->is_open() || m_tree->window() == nullptr) {
            return S_OK;
        }
        return library->host_provider_from_hwnd(m_tree->window(), out);
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                       IRawElementProviderFragment** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!m_tree->is_open()) {
            return ELEMENT_NOT_AVAILABLE;
        }
        // size and id_at each take the lock on their own, so a publish can come between them. If
        // the chosen element has gone by then, new_fragment returns null and the client sees no
        // child.
        const std::size_t count = m_tree->size();
        if (count == 0) {
            // The root's siblings and parent are left null too: the window it is hosted in settles
            // its place in the desktop's tree.
            return S_OK;
        }
        if (direction == NavigateDirection_FirstChild) {
            *out = new_fragment(*m_tree, m_tree->id_at(0));
        } else if (direction == NavigateDirection_LastChild) {
            *out = new_fragment(*m_tree, m_tree->id_at(count - 1));
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        // A fragment root hosted in a window takes the window's runtime id.
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        // The host provider gives the window's rectangle.
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = UiaRect{0, 0, 0, 0};
        return S_OK;
    }
    // Accepts the call and changes nothing; focus requests are queued by the elements' own
    // SetFocus.
    HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // The caller gets its own reference to this same object, so no new root is made here.
        AddRef();
        *out = static_cast<IRawElementProviderFragmentRoot*>(this);
        return S_OK;
    }

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                       IRawElementProviderFragment** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!m_tree->is_open()) {
            return ELEMENT_NOT_AVAILABLE;
        }
        // Takes screen coordinates in pixels. An empty id means that no element lies there, and
        // the null answer then leaves the point to the root itself.
        const std::string id = m_tree->id_at_point(x, y);
        if (!id.empty()) {
            *out = new_fragment(*m_tree, id);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!m_tree->is_open()) {
            return ELEMENT_NOT_AVAILABLE;
        }
        const std::string id = m_tree->focused_id();
        if (!id.empty()) {
            *out = new_fragment(*m_tree, id);
        }
        return S_OK;
    }

  private:
    std::shared_ptr<UiaTree> m_tree;
};

// One element, named by its id: each call finds it in the last published
// description, so a provider a client keeps across frames follows the
// element, and answers ELEMENT_NOT_AVAILABLE once its view is gone.
class ElementProvider final
    : public Provider<ElementProvider, ValueProvider, InvokeProvider, ToggleProvider, RangeValueProvider> {
  public:
    ElementProvider(std::shared_ptr<UiaTree> tree, std::string id, int runtime_number)
        : m_tree(std::move(tree)), m_id(std::move(id)), m_runtime_number(runtime_number) {}

    // The pattern interfaces of the element's role.
    void* extra_interface(REFIID iid) {
        // The role is looked up at the time of the call, so a client can get a pattern interface
        // only while the element is published with the matching role.
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return nullptr;
        }
        const AccessibleRole role = found.element.role;
        if (iid == IID_VALUE_PROVIDER && has_value(role)) {
            // The cast to the exact interface must come before the conversion to void*: the bases
            // sit at different offsets, and a void* made from `this` would point at the wrong
            // vtable.
            return static_cast<ValueProvider*>(this);
        }
        if (iid == IID_INVOKE_PROVIDER && role == AccessibleRole::Button) {
            return static_cast<InvokeProvider*>(this);
        }
        if (iid == IID_TOGGLE_PROVIDER && role == AccessibleRole::CheckBox) {
            return static_cast<ToggleProvider*>(this);
        }
        if (iid == IID_RANGE_VALUE_PROVIDER && role == AccessibleRole::ProgressBar) {
            return static_cast<RangeValueProvider*>(this);
        }
        return nullptr;
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        static constexpr std::pair<PATTERNID, const IID*> INTERFACES[] = {
            {VALUE_PATTERN, &IID_VALUE_PROVIDER},
            {INVOKE_PATTERN, &IID_INVOKE_PROVIDER},
            {TOGGLE_PATTERN, &IID_TOGGLE_PROVIDER},
            {RANGE_VALUE_PATTERN, &IID_RANGE_VALUE_PROVIDER},
        };
        // Finds the IID for the pattern and lets QueryInterface apply the role check. Its result
        // is ignored on purpose: for a button asked for TOGGLE_PATTERN it leaves *out null, and
        // null with S_OK means that the pattern is not supported.
        for (const auto& [id, iid] : INTERFACES) {
            if (id == pattern) {
                (void)QueryInterface(*iid, reinterpret_cast<void**>(out));
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        VariantInit(out);
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        // The element is a copy taken under the lock, so the values read below belong to one
        // published description even if the frame loop publishes another meanwhile.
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
            // find has already combined this flag with the window's focus, so it is false while
            // the window is inactive.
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
            // With no live setting the variant stays empty, which leaves the property at its
            // default.
            if (const LiveSetting live = live_setting(element); live != LIVE_OFF) {
                set_int(out, live);
            }
            break;
        default:
            break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        // Null because an element has no window of its own; only the root is hosted in one.
        return S_OK;
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                       IRawElementProviderFragment** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        switch (direction) {
        case NavigateDirection_Parent: {
            IRawElementProviderFragmentRoot* root = new_root(*m_tree);
            // new_root returns a reference of its own and QueryInterface adds the one for the
            // client. The Release below drops the first, leaving exactly one.
            root->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(out));
            root->Release();
            break;
        }
        case NavigateDirection_NextSibling:
            // Past the last element id_at gives an empty string, which ends the walk. An element
            // published with an empty id would end it early, so ids must not be empty.
            if (const std::string next = m_tree->id_at(found.index + 1); !next.empty()) {
                *out = new_fragment(*m_tree, next);
            }
            break;
        case NavigateDirection_PreviousSibling:
            // The index is unsigned: without this test the first element would ask for the one at
            // the largest std::size_t.
            if (found.index > 0) {
                *out = new_fragment(*m_tree, m_tree->id_at(found.index - 1));
            }
            break;
        // Elements are a flat list under the root, so asking for a first or last child gives null.
        default:
            break;
        }
        return S_OK;
    }
    // Builds the two-part id {APPEND_RUNTIME_ID, number}, for example {3, 2} for the second id the
    // tree numbered. The number stays the same for every provider made for that id, which is how a
    // client recognises two objects as one element. The caller frees the array.
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = SafeArrayCreateVector(VT_I4, 0, 2);
        if (*out == nullptr) {
            return E_OUTOFMEMORY;
        }
        LONG index = 0;
        int value = APPEND_RUNTIME_ID;
        SafeArrayPutElement(*out, &index, &value);
        index = 1;
        value = m_runtime_number;
        SafeArrayPutElement(*out, &index, &value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = UiaRect{0, 0, 0, 0};
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        *out = m_tree->screen_rect(found.element.bounds);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override {
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        // The progress bar or status that reader_screen marks as focused is also marked focusable,
        // so it passes this test.
        if (!found.element.focusable) {
            return INVALID_OPERATION;
        }
        if (!found.element.enabled) {
            return ELEMENT_NOT_ENABLED;
        }
        // S_OK means that the request is queued, not that focus has moved. The client learns of
        // the move from the focus event after a later publish.
        m_tree->request(AccessibleRequest{AccessibleRequest::Kind::Focus, m_id, {}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = new_root(*m_tree);
        return S_OK;
    }

    // Value: the player name's text, or a password's stars; setting the
    // name is a request the frame loop answers with the field's own rules,
    // a password takes its characters from the keyboard only.
    HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        UiaTree::Found found;
        // Tested before check, which would report a password field as ELEMENT_NOT_AVAILABLE
        // because its role is not Text. The client is told instead that the operation is not
        // allowed.
        if (m_tree->find(m_id, found) && found.element.role == AccessibleRole::PasswordText) {
            return INVALID_OPERATION;
        }
        HRESULT usable = check(AccessibleRole::Text);
        if (FAILED(usable)) {
            return usable;
        }
        // The view measures the text up to its terminating null. Text that cannot be converted to
        // UTF-8 is refused here, before anything is queued.
        const auto text = utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(value)));
        if (!text) {
            return E_INVALIDARG;
        }
        m_tree->request(AccessibleRequest{AccessibleRequest::Kind::SetValue, m_id, *text});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        *out = new_bstr(has_value(found.element.role) ? found.element.value : std::string());
        return S_OK;
    }
    // Shared by Value and RangeValue: a field is read-only while disabled,
    // the progress always.
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // For example, an enabled name field gives FALSE, the same field while disabled gives
        // TRUE, and a progress bar gives TRUE whether enabled or not.
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        *out = !has_value(found.element.role) || !found.element.enabled;
        return S_OK;
    }

    // Invoke: a button's press, queued as the frame loop's Activate.
    HRESULT STDMETHODCALLTYPE Invoke() override {
        HRESULT usable = check(AccessibleRole::Button);
        if (FAILED(usable)) {
            return usable;
        }
        m_tree->request(AccessibleRequest{AccessibleRequest::Kind::Activate, m_id, {}});
        return S_OK;
    }

    // Toggle: "Remember me", also an Activate.
    HRESULT STDMETHODCALLTYPE Toggle() override {
        HRESULT usable = check(AccessibleRole::CheckBox);
        if (FAILED(usable)) {
            return usable;
        }
        m_tree->request(AccessibleRequest{AccessibleRequest::Kind::Activate, m_id, {}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // The state is the last published one. Right after Toggle it still shows the old value,
        // until the frame loop has handled the request and published again.
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        *out = found.element.checked ? TOGGLE_ON : TOGGLE_OFF;
        return S_OK;
    }

    // RangeValue: the share done in percent, 0 while it is not known.
    HRESULT STDMETHODCALLTYPE SetValue(double) override { return INVALID_OPERATION; }
    HRESULT STDMETHODCALLTYPE get_Value(double* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        // The fraction is limited to 0 to 1 before scaling: 0.25 gives 25 and 1.5 gives 100, while
        // a negative number, NaN or infinity gives 0. The result therefore stays between
        // get_Minimum and get_Maximum.
        const float fraction = found.element.fraction;
        *out = std::isfinite(fraction) && fraction > 0 ? std::min(fraction, 1.0f) * 100.0 : 0.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override { return constant(out, 100); }
    HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override { return constant(out, 0); }
    HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override { return constant(out, 0); }
    HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override { return constant(out, 0); }

  private:
    // Whether the element still exists with the role of the pattern called
    // and takes input now.
    HRESULT check(AccessibleRole role) const {
        UiaTree::Found found;
        // A changed role counts as a vanished element: a client that kept a button's Invoke
        // interface must not press whatever now has that id.
        if (!m_tree->find(m_id, found) || found.element.role != role) {
            return ELEMENT_NOT_AVAILABLE;
        }
        if (!found.element.enabled) {
            return ELEMENT_NOT_ENABLED;
        }
        return S_OK;
    }

    // Even a fixed answer needs the element to exist, so a kept provider fails in the same way
    // from every RangeValue getter.
    HRESULT constant(double* out, double value) const {
        if (out == nullptr) {
            return E_POINTER;
        }
        UiaTree::Found found;
        if (!m_tree->find(m_id, found)) {
            return ELEMENT_NOT_AVAILABLE;
        }
        *out = value;
        return S_OK;
    }

    std::shared_ptr<UiaTree> m_tree;
    // The key for each lookup. The provider stores no copy of the element, so there is nothing
    // here to go stale.
    std::string m_id;
    int m_runtime_number;
};

// Returns a fragment the caller owns, or null when the id is not published or the tree is closed.
// The element provider comes with one reference; QueryInterface adds the fragment's, and the
// Release leaves that one.
IRawElementProviderFragment* new_fragment(UiaTree& tree, const std::string& id) {
    IRawElementProviderSimple* simple = tree.new_element_provider(id);
    if (simple == nullptr) {
        return nullptr;
    }
    IRawElementProviderFragment* fragment = nullptr;
    simple->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(&fragment));
    simple->Release();
    return fragment;
}

// Same hand-over of references as new_fragment. There is no null test because new_root_provider
// does not depend on what is published.
IRawElementProviderFragmentRoot* new_root(UiaTree& tree) {
    IRawElementProviderSimple* simple = tree.new_root_provider();
    IRawElementProviderFragmentRoot* root = nullptr;
    simple->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(&root));
    simple->Release();
    return root;
}

// The pointer refers into the screen's vector and is valid only while that screen is neither
// changed nor destroyed. The same goes for focused_element and first_element.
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

AccessibleElement* first_element(AccessibleScreen& screen, bool (*wanted)(const AccessibleElement&)) {
    const auto found = std::find_if(screen.elements.begin(), screen.elements.end(), wanted);
    return found == screen.elements.end() ? nullptr : &*found;
}

bool is_progress(const AccessibleElement& element) {
    return element.role == AccessibleRole::ProgressBar;
}

bool is_status(const AccessibleElement& element) {
    return element.news == AccessibleNews::Status;
}

// A password's value is kept only as the stars the screen shows.
bool is_mask(const std::string& value) {
    // An empty value counts as a mask, since all_of is true for an empty range. "***" passes and
    // "a**" does not.
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '*'; });
}

UiaEvent news_event(const AccessibleElement& element, bool job_ended) {
    if (element.news == AccessibleNews::Status) {
        // A newer status makes an older one not worth saying.
        return UiaEvent{element.id, element.name, NOTIFICATION_OTHER, PROCESSING_MOST_RECENT};
    }
    // Important and not replaced by later news, so each alert is spoken. It is marked as
    // completing an action when the job's status disappeared in the same publish, whether the
    // alert tells of success or failure.
    return UiaEvent{element.id, element.name, job_ended ? NOTIFICATION_ACTION_COMPLETED : NOTIFICATION_OTHER,
                    PROCESSING_IMPORTANT_ALL};
}

} // namespace

// Makes the copy that screen readers may see. Values are dropped for all roles but Text and a
// properly masked PasswordText, so a password published in clear never reaches the tree that other
// processes can query.
AccessibleScreen reader_screen(const AccessibleScreen& screen) {
    AccessibleScreen kept = screen;
    for (AccessibleElement& element : kept.elements) {
        const bool shown = element.role == AccessibleRole::Text ||
                           (element.role == AccessibleRole::PasswordText && is_mask(element.value));
        if (!shown) {
            element.value.clear();
        }
    }
    // With no field focused, a reader would have nothing to follow while a job runs. The first
    // progress bar, or failing that the first status text, is given the focus in this copy; the
    // launcher's own screen is untouched.
    if (focused_element(kept) == nullptr) {
        AccessibleElement* job = first_element(kept, &is_progress);
        if (job == nullptr) {
            job = first_element(kept, &is_status);
        }
        if (job != nullptr) {
            job->focusable = true;
            job->focused = true;
        }
    }
    return kept;
}

// Compares two descriptions and returns the focus event first, then the news in element order.
// Elements that vanished raise nothing. The events hold copies of the ids and texts, so they
// outlive both screens.
std::vector<UiaEvent> accessible_events(const AccessibleScreen& before, const AccessibleScreen& after) {
    std::vector<UiaEvent> events;
    const AccessibleElement* focus_before = focused_element(before);
    const AccessibleElement* focus_after = focused_element(after);
    // Focus is compared by id, so a focused element that only changes its name does not count as a
    // move. Focus that disappears altogether raises no event either.
    const bool focus_moved =
        focus_after != nullptr && (focus_before == nullptr || focus_before->id != focus_after->id);
    if (focus_moved) {
        events.push_back(UiaEvent{focus_after->id, FOCUS_CHANGED_EVENT});
    }
    // The first description a client gets is read as it stands: only what
    // changes after it is announced.
    if (before.elements.empty()) {
        return events;
    }
    // True on the one publish where the last status text goes away. Going from a status
    // "Downloading" to an alert "Done" makes that alert an action's completion.
    const bool job_ended = std::any_of(before.elements.begin(), before.elements.end(), is_status) &&
                           std::none_of(after.elements.begin(), after.elements.end(), is_status);
    for (const AccessibleElement& is : after.elements) {
        if (is.news == AccessibleNews::None || is.name.empty()) {
            continue;
        }
        // The reader speaks the name of the element that takes focus, so news with the same text
        // would be heard twice.
        if (focus_moved && focus_after->name == is.name) {
            continue;
        }
        const AccessibleElement* was = element_with_id(before, is.id);
        // News is announced if its element is new, its text changed or its kind changed. An
        // unchanged text published again on the next frame stays silent.
        if (was == nullptr || was->name != is.name || was->news != is.news) {
            events.push_back(news_event(is, job_ended));
        }
    }
    return events;
}

UiaTree::UiaTree(HWND window) : m_window(window) {}

// Replaces the description that the providers read and returns the events for the caller to raise.
// Raising them is left until the lock is free, because clients answer an event by calling the
// providers, which need the same lock.
std::vector<UiaEvent> UiaTree::publish(const AccessibleScreen& screen, float pixels_per_unit) {
    AccessibleScreen kept = reader_screen(screen);
    std::lock_guard lock(m_mutex);
    if (!m_open) {
        return {};
    }
    // Must run before m_screen is replaced below, since it compares the old description with the
    // new one.
    std::vector<UiaEvent> events = accessible_events(m_screen, kept);
    // While another window is active, a focus event would pull the reader to the launcher.
    // window_focus_changed raises it when the window gets focus back.
    if (!m_window_focused) {
        std::erase_if(events, [](const UiaEvent& event) { return event.event == FOCUS_CHANGED_EVENT; });
    }
    m_screen = std::move(kept);
    // A scale that is zero, negative, infinite or NaN becomes 1, so screen_rect gives usable
    // rectangles.
    m_pixels_per_unit = std::isfinite(pixels_per_unit) && pixels_per_unit > 0 ? pixels_per_unit : 1;
    return events;
}

std::vector<UiaEvent> UiaTree::window_focus_changed(bool focused) {
    std::lock_guard lock(m_mutex);
    // Only a change from unfocused to focused counts, so a repeated "focused" message does not
    // announce the element again. The flag is stored even when no event results, because find and
    // focused_id read it.
    const bool gained = focused && !m_window_focused;
    m_window_focused = focused;
    const AccessibleElement* element = focused_element(m_screen);
    if (!m_open || !gained || element == nullptr) {
        return {};
    }
    return {UiaEvent{element->id, FOCUS_CHANGED_EVENT}};
}

std::vector<AccessibleRequest> UiaTree::take_requests() {
    std::lock_guard lock(m_mutex);
    // Empties the queue in the same locked step, so a request is handed out once and one that
    // arrives afterwards waits for the next call.
    return std::exchange(m_requests, {});
}

// Providers that clients still hold find no elements from here on and answer
// ELEMENT_NOT_AVAILABLE. request calls m_queued under this same lock, so once close returns the
// callback is neither running nor called again.
void UiaTree::close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_screen = {};
    m_requests.clear();
    m_queued = {};
}

IRawElementProviderSimple* UiaTree::new_root_provider() {
    // shared_from_this needs the tree to be owned by a std::shared_ptr already; on one that is
    // not, it throws. The provider is returned with one reference, which the caller releases.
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

// Copies the first element with this id into `found`, so ids must be unique: a second element with
// the same id could never be reached. On false, `found` is left as it was.
bool UiaTree::find(const std::string& id, Found& found) const {
    std::lock_guard lock(m_mutex);
    for (std::size_t k = 0; k < m_screen.elements.size(); ++k) {
        if (m_screen.elements[k].id == id) {
            found = Found{m_screen.elements[k], k};
            // An element has the keyboard only while its window does, so the published flag is
            // narrowed here for all the providers' calls.
            found.element.focused = found.element.focused && m_window_focused;
            return true;
        }
    }
    return false;
}

// An index past the end gives an empty string, not an error, because the list may have shrunk
// since the caller learned the index.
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
    return focused == nullptr || !m_window_focused ? std::string() : focused->id;
}

// Converts from the launcher's units, relative to the client area, to screen pixels. With a scale
// of 2 and the client area at (100, 50), bounds of x 10, y 20, w 30, h 40 become left 120, top 90,
// width 60, height 80.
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
        // Works on a copy because screen_rect takes the lock itself; calling it with the lock held
        // would lock the mutex twice.
        screen = m_screen;
    }
    for (const AccessibleElement& element : screen.elements) {
        const UiaRect rect = screen_rect(element.bounds);
        // The right and bottom edges are excluded, so two touching elements never both claim the
        // shared edge. Where elements overlap, the earlier one in the list wins.
        if (x >= rect.left && x < rect.left + rect.width && y >= rect.top && y < rect.top + rect.height) {
            return element.id;
        }
    }
    return {};
}

int UiaTree::runtime_number(const std::string& id) {
    std::lock_guard lock(m_mutex);
    // emplace leaves an existing entry alone, so the number made here is used only for a new id.
    // The first id gets 1, the next 2, and the first asked again still gets 1. An element that
    // disappears and returns keeps its number.
    const auto [entry, added] = m_runtime_numbers.emplace(id, static_cast<int>(m_runtime_numbers.size()) + 1);
    return entry->second;
}

// Called on UI Automation's threads; the frame loop collects the queue with take_requests. After
// close a request is dropped silently.
void UiaTree::request(AccessibleRequest request) {
    std::lock_guard lock(m_mutex);
    if (m_open) {
        m_requests.push_back(std::move(request));
        if (m_queued) {
            // Runs on the calling thread with the lock held, so the callback should do no more
            // than signal the frame loop. Calling back into the tree, or waiting for a thread that
            // needs it, could block for good.
            m_queued();
        }
    }
}

// Takes the events returned by publish or window_focus_changed. It must be called without the
// tree's lock, since new_element_provider takes it.
void raise_events(const UiaLibrary& library, UiaTree& tree, const std::vector<UiaEvent>& events) {
    if (events.empty() || !library.clients_are_listening()) {
        return;
    }
    for (const UiaEvent& event : events) {
        IRawElementProviderSimple* provider = tree.new_element_provider(event.id);
        // The element may have gone since the event was made, if the tree was published again or
        // closed.
        if (provider == nullptr) {
            continue;
        }
        if (event.event != NOTIFICATION_EVENT) {
            library.raise_automation_event(provider, event.event);
        } else if (library.raise_notification_event == nullptr) {
            // Without the notification call, the client is told that a live region changed. It
            // then reads the element's name and its live setting, so the text is still announced,
            // but without the kind and queueing hints.
            library.raise_automation_event(provider, LIVE_REGION_CHANGED_EVENT);
        } else {
            BSTR text = new_bstr(event.text);
            // The element's id serves as the activity id, by which a reader groups notifications:
            // a newer status from the same element can replace one still waiting.
            BSTR activity = new_bstr(event.id);
            library.raise_notification_event(provider, event.kind, event.processing, text, activity);
            // The call does not take over its string arguments, so both are freed here.
            SysFreeString(activity);
            SysFreeString(text);
        }
        provider->Release();
    }
}

void UiaTree::on_request(std::function<void()> queued) {
    // Setting the callback does not run it for requests already waiting; those stay queued until
    // take_requests.
    std::lock_guard lock(m_mutex);
    m_queued = std::move(queued);
}

const UiaLibrary* uia_library() {
    // The initialiser runs once, and C++ makes other threads wait for it. A failure is remembered
    // as well, so the library is not searched for again.
    static const UiaLibrary* const library = []() -> const UiaLibrary* {
        HMODULE module = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            return nullptr;
        }
        // Static so that the pointer returned below stays valid. The module is never freed, which
        // keeps the function pointers usable until the process ends.
        static UiaLibrary loaded;
        const auto entry = [module](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
                reinterpret_cast<void*>(GetProcAddress(module, name)));
            return pointer != nullptr;
        };
        // These four are required: callers use them without a null test, so a library lacking one
        // counts as having no UI Automation at all. The two below are optional, and whoever uses
        // them must test for null.
        const bool complete = entry(loaded.return_raw_element_provider, "UiaReturnRawElementProvider") &&
                              entry(loaded.host_provider_from_hwnd, "UiaHostProviderFromHwnd") &&
                              entry(loaded.raise_automation_event, "UiaRaiseAutomationEvent") &&
                              entry(loaded.clients_are_listening, "UiaClientsAreListening");
        (void)entry(loaded.disconnect_provider, "UiaDisconnectProvider");
        (void)entry(loaded.raise_notification_event, "UiaRaiseNotificationEvent");
        return complete ? &loaded : nullptr;
    }();
    return library;
}

} // namespace moonvale::platform::uia
