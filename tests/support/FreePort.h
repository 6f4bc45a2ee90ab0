// A loopback TCP port that nothing listens on at the moment of the call, for
// servers a test starts and for links that must find nobody there.
#pragma once

#include <QtGlobal>

namespace testsupport {

quint16 freePort();

} // namespace testsupport
