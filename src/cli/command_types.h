#pragma once

inline constexpr int GENERATE_TYPE_TESTLOG_PARSE = -1;
inline constexpr int GENERATE_TYPE_LOGFILE_CONSOLE = 0;
inline constexpr int GENERATE_TYPE_LOGFILE_HTML = 1;
inline constexpr int GENERATE_TYPE_SQLITE_IMPORT = 2;
inline constexpr int GENERATE_TYPE_SQLITE_CONSOLE = 3;
inline constexpr int GENERATE_TYPE_SQLITE_HTML = 4;
inline constexpr int GENERATE_TYPE_SQLITE_DATACOMPRESS = 5;
inline constexpr int GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP = 6;
inline constexpr int GENERATE_TYPE_SHRINK_DATABASE = 7;
inline constexpr int GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE = 8;
inline constexpr int GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE = 9;
inline constexpr int GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML = 10;
inline constexpr int GENERATE_TYPE_METRICS = 11;
