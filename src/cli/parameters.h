#pragma once

#include <cstddef>

// Flag texts as the user types them; an argument matches when it begins with the flag, letter
// case aside.
inline constexpr const char* APP_FLAG_HELP = "--help";
inline constexpr const char* APP_FLAG_VERSION = "--version";
inline constexpr const char* APP_FLAG_GENERATE_TYPE = "flags=commandtype=";
inline constexpr const char* APP_FLAG_STARTDATE = "flags=startdate=";
inline constexpr const char* APP_FLAG_ENDDATE = "flags=enddate=";
inline constexpr const char* APP_FLAG_DB = "flags=database=";
inline constexpr const char* APP_FLAG_LOGFILE_PATH = "flags=logfilepath=";
inline constexpr const char* APP_FLAG_LOGFILE_INCOMING = "flags=logfile-incomingprefix=";
inline constexpr const char* APP_FLAG_LOGFILE_OUTGOING = "flags=logfile-outgoingprefix=";
inline constexpr const char* APP_FLAG_IMPORT_LOGFILEDATA = "flags=import=";
inline constexpr const char* APP_FLAG_TEST_LOGFILE = "flags=test-logfile=";
inline constexpr const char* APP_FLAG_PURGE_OLD_RECORDS = "flags=purgeoldrecords=";
inline constexpr const char* APP_FLAG_IMPORT_DAILY_ONLY = "flags=importdailyonly";
inline constexpr const char* APP_FLAG_GET_STATS_CMD = "flags=iptables-get-stats-cmd=";
inline constexpr const char* APP_FLAG_CLEAR_STATS_CMD = "flags=iptables-clear-stats-cmd=";
inline constexpr const char* APP_FLAG_TRAFFIC_NAME = "flags=iptables-trafficrule-name=";
inline constexpr const char* APP_FLAG_SORTBY = "flags=sortby=";
inline constexpr const char* APP_FLAG_FILTERBY = "flags=filterby=";
inline constexpr const char* APP_FLAG_MOREHOSTINFO = "flags=morehostinfo";
inline constexpr const char* APP_FLAG_MOREHOSTINFO_APPEND = "flags=morehostinfo_append";
inline constexpr const char* APP_FLAG_HOSTNAME_ONLY = "flags=hostname_only";
inline constexpr const char* APP_FLAG_DNSLOGFILE = "flags=dnslogfile=";
inline constexpr const char* APP_FLAG_DNSIGNOREHOSTLIST = "flags=dnsignorehosts=";
inline constexpr const char* APP_FLAG_DNSIGNOREWEBSITELIST = "flags=dnsignorewebsites=";
inline constexpr const char* APP_FLAG_DNSCOMBINEWEBSITELIST = "flags=dnscombinewebsites=";
inline constexpr const char* APP_FLAG_METRICS_FILE = "flags=metrics-file=";
inline constexpr const char* APP_FLAG_PERDAY = "flags=perday";
inline constexpr const char* APP_FLAG_CHART = "flags=chart";
inline constexpr const char* APP_FLAG_FORMAT = "flags=format=";
inline constexpr const char* APP_FLAG_UNITS = "flags=units=";
inline constexpr const char* APP_FLAG_BY = "flags=by=";
inline constexpr const char* APP_FLAG_FIREWALL = "flags=firewall=";
inline constexpr const char* APP_FLAG_STATIC_HOSTS = "flags=static-hosts=";

// Every flag the program knows, for the refusal of an unknown one.
inline constexpr const char* kKnownFlags[] = {
    APP_FLAG_HELP,
    APP_FLAG_VERSION,
    APP_FLAG_GENERATE_TYPE,
    APP_FLAG_STARTDATE,
    APP_FLAG_ENDDATE,
    APP_FLAG_DB,
    APP_FLAG_LOGFILE_PATH,
    APP_FLAG_LOGFILE_INCOMING,
    APP_FLAG_LOGFILE_OUTGOING,
    APP_FLAG_IMPORT_LOGFILEDATA,
    APP_FLAG_TEST_LOGFILE,
    APP_FLAG_PURGE_OLD_RECORDS,
    APP_FLAG_IMPORT_DAILY_ONLY,
    APP_FLAG_GET_STATS_CMD,
    APP_FLAG_CLEAR_STATS_CMD,
    APP_FLAG_TRAFFIC_NAME,
    APP_FLAG_SORTBY,
    APP_FLAG_FILTERBY,
    APP_FLAG_MOREHOSTINFO,
    APP_FLAG_MOREHOSTINFO_APPEND,
    APP_FLAG_HOSTNAME_ONLY,
    APP_FLAG_DNSLOGFILE,
    APP_FLAG_DNSIGNOREHOSTLIST,
    APP_FLAG_DNSIGNOREWEBSITELIST,
    APP_FLAG_DNSCOMBINEWEBSITELIST,
    APP_FLAG_METRICS_FILE,
    APP_FLAG_PERDAY,
    APP_FLAG_CHART,
    APP_FLAG_FORMAT,
    APP_FLAG_UNITS,
    APP_FLAG_BY,
    APP_FLAG_FIREWALL,
    APP_FLAG_STATIC_HOSTS,
};

// Every value read from the command line lands in a buffer of this size.
inline constexpr std::size_t kParameterBufferSize = 1024;

int IsParameterEnabled(const char* pParam, int argc, char** argv);
int GetParameterIndex(const char* pParam, int argc, char** argv);

// Copies the flag's value (or, when the flag is absent, argv[defaultArgvIndexIfNotFound] whole)
// into setValue (kParameterBufferSize bytes, emptied first). Returns the flag's index or -1.
// A value to be copied that is longer than 1023 characters is refused: one line naming the flag
// (or the position and the flag it stands for), then the run ends with status 1.
int CheckForParameter(const char* pParameter, int argc, char** argv, char* setValue,
                      int defaultArgvIndexIfNotFound);

// As CheckForParameter; stores the value's leading number (saturated to the int range) when the
// flag is present or the positional argument gave a text, else leaves *setValue alone.
int CheckForParameterAsInteger(const char* pParameter, int argc, char** argv, int* setValue,
                               int defaultArgvIndexIfNotFound);

// Splits the value at listDelimiter into a new array of item buffers of maxStringLength bytes
// each (items cut to fit; the value is bounded as above). Returns the item count; *setValue is
// null when it is 0. Release with CleanupMemoryFor2DString.
int CheckForParameterAs2DString(const char* pParameter, int argc, char** argv, char*** setValue,
                                char listDelimiter, int maxStringLength,
                                int defaultArgvIndexIfNotFound);

// Releases the items and the array and nulls *list; a null list is left alone.
void CleanupMemoryFor2DString(char*** list, int itemCount);
