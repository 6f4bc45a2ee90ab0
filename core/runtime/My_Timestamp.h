// Time conversions between epoch seconds, the system clock (which holds the
// station's local wall time) and UTC (clock time minus an offset in minutes).
// Text results go to the caller's buffer, which has room for the fixed length
// plus the terminating zero.
#pragma once

#include <cstdint>

struct Second_timer_struct {
    int32_t startSec = 0; // clock second at which the timer was armed
    int32_t nowSec = 0; // clock second of the latest poll
    int32_t periodSec = 0; // interval, set by the owner
    int32_t remainSec = 0; // seconds left; 0 when not running
    uint8_t running = 0; // 1 while armed
};

class My_Timestamp {
public:
    uint32_t Getlocalcurrenttimestamp();
    uint32_t Getlocalcurrenttimestamp_office(int offsetMinutes);
    // Epoch seconds of a "yyyy-MM-ddThh:mm:ss" text plus the offset. A zone
    // suffix ("Z", "+08:00", "-0500") is applied; a text without one is taken
    // as UTC. A text shorter than 19 characters gives the current time.
    uint32_t Get_MY_timestamp(int offsetMinutes, const char *text);
    void MY_timestamp_to_Utctime(int offsetMinutes, uint32_t epoch, char *buffer); // 20 chars
    void MY_timestamp_to_time(uint32_t epoch, char *buffer); // 19 chars
    void Get_MY_localcurrenttime(char *buffer, uint8_t blank); // 19 chars
    void Get_MY_localcurrentDate(char *buffer); // 10 chars
    void Get_MY_localcurrenttimeZ(char *buffer); // 14 chars
    void Get_MY_getCurrentTimeToUTC(char *buffer, int offsetMinutes); // 20 chars
    int Second_timer(Second_timer_struct &timer);
    int msleep(uint32_t milliseconds);
};
