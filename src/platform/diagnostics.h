#pragma once

// A diagnostic, composed in a 100-byte text (cut to fit, never written past it), on one line of
// standard error after standard output is flushed. Never stops the work.

// The diagnostic alone: what it says is the whole of it (a value out of range, a date that does
// not convert, an input refused).
void reportDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The diagnostic, then ": " and the system's text for errorNumber, as perror writes it: for a
// system call that failed, with the errno it set taken at once. The system's text belongs only
// there; errno left over from an earlier call says nothing about anything else.
void reportSystemError(int errorNumber, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

inline constexpr int kDiagnosticBufferSize = 100;
