#pragma once

// Placeholder for a worker whose command is not built yet: prints one line saying so and ends
// the run with status 1.
[[noreturn]] void commandNotBuiltYet(const char* worker);
