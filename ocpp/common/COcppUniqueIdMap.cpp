/*
 * Makes unique ids for CALLs and remembers the action of each in a bounded map. m_lock guards the
 * map, the age queue and the last time of each slot. m_actions and m_order must hold the same ids,
 * so a change to one needs the matching change to the other. newId does not record its id; that
 * takes a separate insert.
 */
#include "COcppUniqueIdMap.h"

#include "runtime/Clock.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QString>

#include <cctype>
#include <cstdio>

void COcppUniqueIdMap::newId(char *out, size_t size, unsigned slot)
{
    // Keeps the index inside m_lastMs and the prefix at two digits: slot 0x105 uses index 5.
    const unsigned index = slot & 0xFFu;
    QMutexLocker lock(&m_lock);
    qint64 &last = m_lastMs[index];
    qint64 at = tcu::clock().nowMs();
    // With a last time of 1000, a clock at 1001 or set back to 900 gives 1002.
    if (last != 0 && at < last + kSlotSpacingMs)
        at = last + kSlotSpacingMs;
    // Local time can repeat, as when summer time ends, so a later instant may still give the text
    // of a held id.
    for (;;) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(at, Qt::LocalTime);
        const QByteArray text = time.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toLatin1();
        std::snprintf(out, size, "%02X%s", index, text.constData());
        if (m_actions.count(out) == 0)
            break;
        at += kSlotSpacingMs;
    }
    last = at;
}

void COcppUniqueIdMap::insert(const QByteArray &uniqueId, int action)
{
    QMutexLocker lock(&m_lock);
    const std::string key = uniqueId.toStdString();
    // A known id keeps its place in the queue; queueing it twice would break the match with the
    // map.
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
    // Both digits are checked first because toInt alone would also take a sign, as in "+5".
    if (id.size() < 2 || !std::isxdigit(static_cast<unsigned char>(id[0]))
        || !std::isxdigit(static_cast<unsigned char>(id[1])))
        return -1;
    return id.left(2).toInt(nullptr, 16);
}
