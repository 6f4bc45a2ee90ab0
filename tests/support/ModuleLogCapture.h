// The rows the charger-module link and the gun threads write to their log,
// kept for a test that checks what the station said (a register taken, a
// bound passed). Installed from start() until stop() or the object goes,
// with the sink before it put back. Header only: the suites that include it
// link the module link.
#pragma once

#include "ccm/CcmLog.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace testsupport {

class ModuleLogCapture {
public:
    ModuleLogCapture() = default;
    ~ModuleLogCapture() { stop(); }
    ModuleLogCapture(const ModuleLogCapture &) = delete;
    ModuleLogCapture &operator=(const ModuleLogCapture &) = delete;

    // Called after the fixture's own sink is in place; rows go here from now on.
    void start()
    {
        stop();
        m_previous =
            ccm::setLogSink([this](const QString &, int, const QString &, const QString &, const QString &value) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_rows << value;
            });
        m_started = true;
    }
    // Before the threads that log are gone, or at the latest before the fixture's tear-down.
    void stop()
    {
        if (!m_started)
            return;
        m_started = false;
        ccm::setLogSink(std::move(m_previous));
        m_previous = nullptr;
    }
    // True when a row kept so far contains the text.
    bool logged(const QString &text) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const QString &row : m_rows)
            if (row.contains(text))
                return true;
        return false;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_rows;
    ccm::LogSink m_previous;
    bool m_started = false;
};

} // namespace testsupport
