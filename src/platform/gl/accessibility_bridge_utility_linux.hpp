#pragma once

#include <atk/atk.h>

namespace moonvale::platform {

// Installs the process's ATK utility, which atk-bridge asks for the root of
// the tree and through which it listens to the objects' signals.
void install_atk_utility();

// Offers a key to the key listeners (a screen reader's, through atk-bridge);
// true when one of them consumed it. On the thread that serves the tree.
[[nodiscard]] bool offer_key_to_listeners(AtkKeyEventStruct& event);

// Whether any key listener is registered. Any thread.
[[nodiscard]] bool has_key_listeners();

// The root the utility hands atk-bridge (borrowed; null for none). One
// window at a time.
void set_atk_root(AtkObject* root);

} // namespace moonvale::platform
