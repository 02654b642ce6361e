// The station's time texts: format 1 "2008.3.7 9:5:2" for the event list
// and the stamp, format 2 "2008_3_7___9_5_2" for the capture time in the
// main window's caption. Numbers without leading zeros.
#pragma once

#include <string>

#include "platform/clock.h"

namespace station {

std::string TimestampText(int format, const platform::SYSTEMTIME& time);
// The current local time.
std::string TimestampText(int format);

}  // namespace station
