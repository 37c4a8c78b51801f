// Stand-ins until the archive scan lands; delete each as its worker is built.
#include "accounting/archive.h"
#include "platform/not_built.h"

void ProcessLogFile(const char*, const char*, HostTable&, int, int, const char*) {
  commandNotBuiltYet("ProcessLogFile");
}
void ProcessTrafficByDirectionFlow(const char*, const char*, int, const char*, const char*,
                                   HostTable&, HostTable&) {
  commandNotBuiltYet("ProcessTrafficByDirectionFlow");
}
