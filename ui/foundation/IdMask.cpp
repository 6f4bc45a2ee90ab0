#include "IdMask.h"

namespace idmask {

namespace {

constexpr int kShownTail = 4;
const QString kMask = QStringLiteral("****");

} // namespace

QString token(const QString &id)
{
    if (id.isEmpty())
        return QString();
    // The whole of a short id would be shown: none of it is.
    if (id.size() <= kShownTail)
        return kMask;
    return kMask + id.right(kShownTail);
}

QString userId(const QString &id, uint8_t startType, Reader reader)
{
    if (id.isEmpty())
        return QString();
    if (startType == START_PASSWORD)
        return kMask;
    return reader == Reader::OwnerFile ? id : token(id);
}

} // namespace idmask
