#include "journal_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The instant that reads as `fields` in local time with summer time on or
// off (isdst), when there is one.
bool InstantAs(tm fields, int isdst, time_t& instant) {
    const tm wanted = fields;
    fields.tm_isdst = isdst;
    instant = mktime(&fields);
    if (instant == static_cast<time_t>(-1)) return false;
    tm back{};
    localtime_r(&instant, &back);
    return back.tm_isdst == isdst && back.tm_year == wanted.tm_year && back.tm_mon == wanted.tm_mon &&
           back.tm_mday == wanted.tm_mday && back.tm_hour == wanted.tm_hour && back.tm_min == wanted.tm_min &&
           back.tm_sec == wanted.tm_sec;
}

}  // namespace

TJournalTime JournalTimeOf(const platform::SYSTEMTIME& t, time_t near) {
    tm fields{};
    fields.tm_year = t.wYear - 1900;
    fields.tm_mon = t.wMonth - 1;
    fields.tm_mday = t.wDay;
    fields.tm_hour = t.wHour;
    fields.tm_min = t.wMinute;
    fields.tm_sec = t.wSecond;
    tm asUtc = fields;
    // In the hour that the change back from summer time repeats, the reading
    // names two instants an hour apart: the one nearer the moment it was
    // read is the event's (the station records its events within seconds to
    // minutes). Elsewhere there is one, or none (the hour skipped in spring,
    // which the C library moves on).
    time_t summer = 0, winter = 0;
    const bool isSummer = InstantAs(fields, 1, summer);
    const bool isWinter = InstantAs(fields, 0, winter);
    time_t instant;
    if (isSummer && isWinter) {
        const auto distance = [near](time_t a) { return a > near ? a - near : near - a; };
        instant = distance(summer) <= distance(winter) ? summer : winter;
    } else if (isSummer || isWinter) {
        instant = isSummer ? summer : winter;
    } else {
        fields.tm_isdst = -1;
        instant = mktime(&fields);
    }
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
