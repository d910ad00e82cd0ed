#pragma once

// The shared library origin-probe loads from beside its own file.
extern "C" const char* origin_probe_library_answer();
