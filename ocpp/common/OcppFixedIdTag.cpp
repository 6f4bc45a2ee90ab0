/*
 * Replaces the real idTag with one shared tag unless use_shelf of the first pile record is 0; the
 * mutex covers that tag alone.
 */
#include "OcppFixedIdTag.h"

#include "records/SysPileParam.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr int kIdTagChars = 20; // the longest idTag a central system takes
QMutex s_fixedLock;
QByteArray s_fixedIdTag = QByteArrayLiteral("quartzline");

} // namespace

namespace ocpp {

QByteArray idTagOnWire(const QByteArray &realIdTag)
{
    if (g_SYS_pileparam[0].use_shelf == 0)
        return realIdTag;
    QMutexLocker lock(&s_fixedLock);
    return s_fixedIdTag;
}

void setFixedIdTag(const QByteArray &idTag)
{
    QMutexLocker lock(&s_fixedLock);
    // left() counts bytes: a 25-byte tag keeps its first 20.
    s_fixedIdTag = idTag.left(kIdTagChars);
}

} // namespace ocpp
