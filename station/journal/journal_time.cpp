#include "journal_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

TJournalTime JournalTimeOf(const platform::SYSTEMTIME& t) {
    tm fields{};
    fields.tm_year = t.wYear - 1900;
    fields.tm_mon = t.wMonth - 1;
    fields.tm_mday = t.wDay;
    fields.tm_hour = t.wHour;
    fields.tm_min = t.wMinute;
    fields.tm_sec = t.wSecond;
    fields.tm_isdst = -1;
    tm asUtc = fields;
    const time_t instant = mktime(&fields);
    const long offset = static_cast<long>(timegm(&asUtc) - instant);  // local minus UTC, seconds

    TJournalTime out;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(t.wYear), unsigned(t.wMonth),
                  unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
    out.Local = text;
    tm utc{};
    gmtime_r(&instant, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    out.Utc = text;
    const long minutes = std::labs(offset) / 60;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    out.Offset = text;
    return out;
}
