#pragma once

#include "base/secret_bytes.hpp"

#include <cstddef>

namespace moonvale::platform {

// Reads the system clipboard's text for a paste into a text field and
// appends at most `limit` bytes of it to `text`, as UTF-8 (a longer text is
// cut; the cut may split a character, which the caller's strict decoding
// drops). Leaves `text` as it was when the clipboard holds no text or does
// not answer within a short bound. The text may be a password: every buffer
// the read fills on its way is overwritten before it is released, and
// `text` wipes itself. Nothing is ever written to the clipboard. Main thread.
void read_clipboard_text(SecretString& text, std::size_t limit);

} // namespace moonvale::platform
