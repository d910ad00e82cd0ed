#include "platform/gl/accessibility_bridge_changes_linux.hpp"

#include <algorithm>
#include <cmath>

namespace moonvale::platform {
namespace {

void add_text_replaced(std::vector<ElementEvent>& events, std::size_t index, const std::string& before,
                       const std::string& now, std::size_t kept_bytes = 0) {
    ElementEvent event;
    event.kind = ElementEvent::Kind::TextReplaced;
    event.index = index;
    event.offset = character_count(before.substr(0, kept_bytes));
    event.before = before.substr(kept_bytes);
    event.now = now.substr(kept_bytes);
    events.push_back(std::move(event));
}

// The bytes of the whole characters two texts begin with alike: a field's
// edit is told as what went at its end, a character per key as typed.
std::size_t common_start(const std::string& a, const std::string& b) {
    std::size_t same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same]) {
        ++same;
    }
    const auto inside = [](const std::string& text, std::size_t at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    while (same > 0 && (inside(a, same) || inside(b, same))) {
        --same;
    }
    return same;
}

void add_state(std::vector<ElementEvent>& events, std::size_t index, ElementState state, bool on) {
    ElementEvent event;
    event.kind = ElementEvent::Kind::State;
    event.index = index;
    event.state = state;
    event.on = on;
    events.push_back(std::move(event));
}

// The events of one element whose object showed `before` and now shows `now`.
void add_element_events(std::vector<ElementEvent>& events, std::size_t index, const AccessibleElement& before,
                        const AccessibleElement& now, float& told_fraction) {
    if (now.name != before.name) {
        ElementEvent event;
        event.kind = ElementEvent::Kind::Name;
        event.index = index;
        event.now = now.name;
        events.push_back(std::move(event));
        if (now.role == AccessibleRole::Label) {
            add_text_replaced(events, index, before.name, now.name);
        }
    }
    // A password field's value is the stars the screen shows.
    if (now.value != before.value &&
        (now.role == AccessibleRole::Text || now.role == AccessibleRole::PasswordText)) {
        add_text_replaced(events, index, before.value, now.value, common_start(before.value, now.value));
        ElementEvent caret;
        caret.kind = ElementEvent::Kind::CaretMoved;
        caret.index = index;
        caret.caret = character_count(now.value);
        events.push_back(std::move(caret));
    }
    if (now.enabled != before.enabled) {
        add_state(events, index, ElementState::Enabled, now.enabled);
    }
    if (now.checked != before.checked) {
        add_state(events, index, ElementState::Checked, now.checked);
    }
    if ((now.fraction < 0) != (before.fraction < 0)) {
        add_state(events, index, ElementState::Indeterminate, now.fraction < 0);
    }
    // The value is told in steps of a hundredth (and at its end): a screen
    // reader speaks no finer, and a download moves a little every frame.
    if (now.role == AccessibleRole::ProgressBar && now.fraction != before.fraction &&
        (std::abs(now.fraction - told_fraction) >= VALUE_STEP || now.fraction >= 1.0f ||
         now.fraction < 0.0f)) {
        told_fraction = now.fraction;
        ElementEvent event;
        event.kind = ElementEvent::Kind::Value;
        event.index = index;
        event.value = std::max(0.0, static_cast<double>(now.fraction));
        events.push_back(std::move(event));
    }
    if (now.focused != before.focused) {
        add_state(events, index, ElementState::Focused, now.focused);
    }
    // News shows itself once per new text: what a screen reader speaks.
    if (now.news != AccessibleNews::None && !now.name.empty() &&
        (now.name != before.name || before.news == AccessibleNews::None)) {
        add_state(events, index, ElementState::Showing, true);
    }
}

} // namespace

int character_count(const std::string& text) {
    return static_cast<int>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TreeChanges changes_between(const ToldTree& before, const AccessibleScreen& now) {
    TreeChanges changes;
    const std::vector<AccessibleElement>& old = before.screen.elements;
    std::vector<bool> taken(old.size(), false);
    changes.window_renamed = now.window_name != before.screen.window_name;
    changes.told.screen = now;
    for (std::size_t index = 0; index < now.elements.size(); ++index) {
        const AccessibleElement& element = now.elements[index];
        std::size_t from = TreeChanges::NEW_OBJECT;
        for (std::size_t k = 0; k < old.size(); ++k) {
            if (!taken[k] && old[k].id == element.id && old[k].role == element.role) {
                taken[k] = true;
                from = k;
                break;
            }
        }
        changes.kept.push_back(from);
        if (from == TreeChanges::NEW_OBJECT) {
            changes.added.push_back(index);
        }
    }
    for (std::size_t k = 0; k < old.size(); ++k) {
        if (!taken[k]) {
            changes.removed.push_back(k);
        }
    }
    for (std::size_t index = 0; index < now.elements.size(); ++index) {
        const std::size_t from = changes.kept[index];
        AccessibleElement shown;
        float told = -1;
        if (from != TreeChanges::NEW_OBJECT) {
            shown = old[from];
            if (from < before.told_fractions.size()) {
                told = before.told_fractions[from];
            }
        } else {
            // A new object starts as the element without its focus, and a
            // news element without its name.
            shown = now.elements[index];
            shown.focused = false;
            if (shown.news != AccessibleNews::None) {
                shown.name.clear();
            }
        }
        add_element_events(changes.events, index, shown, now.elements[index], told);
        changes.told.told_fractions.push_back(told);
    }
    return changes;
}

} // namespace moonvale::platform
