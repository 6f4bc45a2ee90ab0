// The customer option that sends one fixed idTag (idToken) in place of every
// real one: the same setting for both OCPP clients.
#pragma once

#include <QByteArray>

namespace ocpp {

// The idTag sent for realIdTag: the fixed one while the option is on.
QByteArray idTagOnWire(const QByteArray &realIdTag);
// That fixed idTag (a setting of the option; "quartzline" unless set).
void setFixedIdTag(const QByteArray &idTag);

} // namespace ocpp
