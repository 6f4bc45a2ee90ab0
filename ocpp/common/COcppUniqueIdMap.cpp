#include "COcppUniqueIdMap.h"

#include "runtime/Clock.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QString>

#include <cctype>
#include <cstdio>

void COcppUniqueIdMap::newId(char *out, size_t size, unsigned slot)
{
    for (;;) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs(), Qt::LocalTime);
        const QByteArray time = now.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toLatin1();
        std::snprintf(out, size, "%02X%s", slot & 0xFFu, time.constData());
        bool taken;
        {
            QMutexLocker lock(&m_lock);
            taken = m_actions.count(out) != 0;
        }
        if (!taken)
            break;
        tcu::sleepMs(2);
    }
    // the next id of this slot falls into a later millisecond
    tcu::sleepMs(2);
}

void COcppUniqueIdMap::insert(const QByteArray &uniqueId, int action)
{
    QMutexLocker lock(&m_lock);
    const std::string key = uniqueId.toStdString();
    if (m_actions.count(key) == 0)
        m_order.push_back(key);
    m_actions[key] = action;
    while (int(m_actions.size()) > kMaxEntries && !m_order.empty()) {
        m_actions.erase(m_order.front());
        m_order.pop_front();
    }
}

void COcppUniqueIdMap::remove(const QByteArray &uniqueId)
{
    QMutexLocker lock(&m_lock);
    const std::string key = uniqueId.toStdString();
    if (m_actions.erase(key) == 0)
        return;
    for (auto it = m_order.begin(); it != m_order.end(); ++it) {
        if (*it == key) {
            m_order.erase(it);
            break;
        }
    }
}

int COcppUniqueIdMap::action(const QByteArray &uniqueId)
{
    QMutexLocker lock(&m_lock);
    const auto it = m_actions.find(uniqueId.toStdString());
    return it == m_actions.end() ? 0 : it->second;
}

int COcppUniqueIdMap::size()
{
    QMutexLocker lock(&m_lock);
    return int(m_actions.size());
}

int COcppUniqueIdMap::slotOf(const QByteArray &uniqueId)
{
    QByteArray id = uniqueId.trimmed();
    if (id.startsWith('"'))
        id = id.mid(1);
    if (id.size() < 2 || !std::isxdigit(static_cast<unsigned char>(id[0]))
        || !std::isxdigit(static_cast<unsigned char>(id[1])))
        return -1;
    return id.left(2).toInt(nullptr, 16);
}
