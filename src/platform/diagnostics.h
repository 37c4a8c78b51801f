#pragma once

// Composes a diagnostic in a 100-byte text (cut to fit, never written past it) and writes it
// with perror: standard error, then ": " and the system's error text. Never stops the work.
void reportDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline constexpr int kDiagnosticBufferSize = 100;
