// A local station time as the journal keeps it: local "2008-03-07 09:05:02",
// UTC "2008-03-07T08:05:02Z" and the offset of local time from UTC "+01:00".
// The local time is read in the process's time zone. In the hour that a
// change back from summer time repeats, a reading names two instants; the
// one nearer `near` (by default the moment of the call: the station records
// what happens as it happens) is taken.
#pragma once

#include <ctime>
#include <string>

#include "platform/clock.h"

struct TJournalTime {
    std::string Local;
    std::string Utc;
    std::string Offset;
};

TJournalTime JournalTimeOf(const platform::SYSTEMTIME& local, time_t near = std::time(nullptr));
