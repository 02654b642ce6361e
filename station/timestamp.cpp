/*
 * Turns a local time into the station's time texts, either from a given time or by reading the
 * clock now.
 */
#include "timestamp.h"

namespace station {

std::string TimestampText(int format, const platform::SYSTEMTIME& t) {
    auto n = [](unsigned v) { return std::to_string(v); };
    if (format == 2) {
        return n(t.wYear) + "_" + n(t.wMonth) + "_" + n(t.wDay) + "___" + n(t.wHour) + "_" + n(t.wMinute) + "_" +
               n(t.wSecond);
    }
    // Every format other than 2, not only 1, gets the dotted form.
    return n(t.wYear) + "." + n(t.wMonth) + "." + n(t.wDay) + " " + n(t.wHour) + ":" + n(t.wMinute) + ":" +
           n(t.wSecond);
}

std::string TimestampText(int format) {
    platform::SYSTEMTIME now{};
    platform::GetLocalTime(&now);
    return TimestampText(format, now);
}

}  // namespace station
