// Stand-ins until the report lands; delete each as its worker is built.
#include "platform/not_built.h"
#include "reports/bandwidth_report.h"

void DisplayResults(int, const HostTable&, const HostTable&, std::time_t, const char*, const char*,
                    const ipt_display_flags*, std::FILE*) {
  commandNotBuiltYet("DisplayResults");
}
