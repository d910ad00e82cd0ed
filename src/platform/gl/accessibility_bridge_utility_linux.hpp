#pragma once

#include <atk/atk.h>

namespace moonvale::platform {

// Installs the process's ATK utility, which atk-bridge asks for the root of
// the tree and through which it listens to the objects' signals.
void install_atk_utility();

// The root the utility hands atk-bridge (borrowed; null for none). One
// window at a time.
void set_atk_root(AtkObject* root);

} // namespace moonvale::platform
