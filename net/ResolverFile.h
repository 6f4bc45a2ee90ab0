// The station's line in the resolver configuration "/etc/resolv.conf" (under
// the board root). Start-up writes it for the configured DNS server and the
// network thread writes it again when an uplink set-up finds it missing.
#pragma once

#include <QString>

// Keeps one station-owned "nameserver" line for the DNS server in the
// resolver file: the station's previous line goes, the file is replaced
// whole. Nothing is written for a text that is not an IP address (false).
bool writeResolverLine(const QString &dns);
