#pragma once

// How a report is written: not at all, as console text, or as an HTML fragment.
enum class ReportForm { kNone, kConsole, kHtml };

// A machine-readable export in place of the console text or the page.
enum class ExportFormat { kNone, kCsv, kJson };

// How the console and HTML forms show an amount: always in megabytes, or in whichever of B, KB,
// MB, GB and TB keeps the figure between 1 and 1024.
enum class AmountUnits { kMegabytes, kAuto };
