// The process time zone (TZ) for the life of the object.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace testsupport {

class ScopedZone {
public:
    explicit ScopedZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedZone()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone &) = delete;
    ScopedZone &operator=(const ScopedZone &) = delete;

private:
    bool m_had;
    QByteArray m_previous;
};

} // namespace testsupport
