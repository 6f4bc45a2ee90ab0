// The platform writer as the charging threads' client: the calls of the
// charging state machine on the operator platform, forwarded to the pile's
// writer.
#pragma once

#include "clients/ChargingClients.h"

class CVOskPlatFormWriteThread;

class VoskChargingClient : public IVoskChargingClient {
public:
    explicit VoskChargingClient(CVOskPlatFormWriteThread &writer) : m_writer(writer) {}

    void setStartingSignal(int gun, int flag, const void *data) override;
    void setStartOkSignal(int gun, int flag, const void *data) override;
    void setStartFailSignal(int gun, int flag, const void *data) override;
    void setChargedSignal(int gun, int flag, const void *data) override;
    void setBillSignal(int gun, int flag, const void *data) override;
    void initAllChgSignal(int gun) override;
    bool chargeMessagesPending(int gun) override;
    int getCardType(int startMode, int userType, int cardType) override;
    void CreateRafuBatchID(int gun) override;
    int Rafu_Post_AuthorizationModify(int gun) override;

private:
    CVOskPlatFormWriteThread &m_writer;
};
