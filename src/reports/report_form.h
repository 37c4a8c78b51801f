#pragma once

// How a report is written: not at all, as console text, or as an HTML fragment.
enum class ReportForm { kNone, kConsole, kHtml };
