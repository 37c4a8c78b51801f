#include "cli/app.h"

#include "platform/not_built.h"

int runApp(int, char**) { commandNotBuiltYet("runApp"); }
