/*
 * Joins the station, the module peer and the central system for a test that calls prepare,
 * startCentralSystem, startStation, connectModule and finish in that order. The constructor picks
 * the central system's port because prepare hands it to the station before anything listens there.
 * startStation picks the module port that connectModule then uses.
 */
#include "Ocpp201Station.h"

#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/wait.h>

// With SIGPIPE ignored, writing to a peer that has ended returns an error instead of killing the
// test process.
e2e::Ocpp201Station::Ocpp201Station() : m_csPort(freePort()) { std::signal(SIGPIPE, SIG_IGN); }

bool e2e::Ocpp201Station::prepare(const QMap<QByteArray, QByteArray> &more)
{
    QMap<QByteArray, QByteArray> values{{"ocppVersion", "2"}};
    for (auto it = more.begin(); it != more.end(); ++it)
        values.insert(it.key(), it.value());
    return station.layOutDefaults() && station.pointAt(QByteArray::number(m_csPort), values);
}

QString e2e::Ocpp201Station::startCentralSystem(int heartbeatSeconds, bool acceptCards)
{
    const QString error = cs.start(m_csPort, QStringLiteral("ocpp2.0.1"));
    if (!error.isEmpty())
        return error;
    if (!cs.reply(QStringLiteral("BootNotification"),
                  QJsonObject{{"status", "Accepted"}, {"currentTime", "$now"}, {"interval", heartbeatSeconds}}))
        return QStringLiteral("no BootNotification answer");
    if (acceptCards
        && !cs.reply(QStringLiteral("Authorize"), QJsonObject{{"idTokenInfo", QJsonObject{{"status", "Accepted"}}}}))
        return QStringLiteral("no Authorize answer");
    return QString();
}

bool e2e::Ocpp201Station::startStation()
{
    m_moduleDc = freePort();
    return station.start(m_moduleDc, freePort());
}

bool e2e::Ocpp201Station::connectModule()
{
    return station.waitForConsole("event loop running", 30000) && module.connectTo(m_moduleDc, 20000);
}

std::string e2e::Ocpp201Station::context(int csLines, int consoleLines) const
{
    return cs.transcript(csLines) + "\n" + station.consoleTail(consoleLines);
}

void e2e::Ocpp201Station::finish(int consoleLines)
{
    // The station stops first, while both peers still run, so their going away cannot disturb its
    // exit.
    const int status = station.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << station.consoleTail();
    if (::testing::Test::HasFailure())
        std::cout << cs.transcript() << '\n' << station.consoleTail(consoleLines) << std::endl;
    module.stop();
    cs.stop();
}
