// Whether the radar's port is gone: the device behind an open link was
// unplugged or hung up. A radar that merely stays silent is not lost.
#pragma once

#include "seriallink/serialport.h"

// True when the link is open on a port that opened and whose device has
// since gone away (after the reader took what the device still held). False
// for a closed link and for a link whose port never opened. Costs no system
// call, so a polling thread may ask on every pass; like the reply matching
// it is asked between OpenPort and ClosePort, never during them.
bool LinkLost(const TSerialLink& link);
