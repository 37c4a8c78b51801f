#pragma once

#include <cstdio>

// "vellumtap v1.3.3 [<build date> <build time>]" and a line break.
void printAppVersion(std::FILE* out = stdout);
// The whole usage text; programName is argv[0] as typed.
void printUsage(const char* programName, std::FILE* out = stdout);
