// Checks of the address texts the network thread places on a command line
// or in the resolver file: only a plain dotted-quad text may pass, so a value
// can never become an option or a second line.
#pragma once

#include <QString>

// Four decimal numbers 0..255 joined by dots, without signs, blanks or
// leading zeros ("192.168.1.10").
bool isIpv4Text(const QString &text);
// An IPv4 text whose one bits run contiguously from the top ("255.255.255.0").
bool isNetmaskText(const QString &text);
