// Stand-in until the live capture lands; delete it as the worker is built.
#include "database/live_capture.h"
#include "platform/not_built.h"

int mainInsertLatestStats(int, char**) { commandNotBuiltYet("mainInsertLatestStats"); }
