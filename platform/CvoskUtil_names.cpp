/*
 * Translates between message numbers and the names in the JSON envelopes, and between connector
 * ids and their text. Each direction has its own table, since the same name has a different number
 * when sent than when received in nearly all cases. getCmdName searches the sent names by number;
 * getCmdIndex parses a received envelope and searches the received names by its third element.
 * Where nothing matches, the first returns an empty string and the second 0.
 */
#include "CvoskUtil.h"

#include "json/cJSON.h"

#include <strings.h>

#include <cstring>

namespace {

struct NameEntry {
    int number;
    const char *name;
};

// Names the station writes, by even number.
const NameEntry kSent[] = {
    {2, "BootSign"},       {4, "WorkInfo"},         {6, "RunInfo"},
    {8, "FeeTemplate"},    {10, "Heartbeats"},      {12, "RemoteUpdate"},
    {14, "RemoteForbide"}, {16, "WhiteList"},       {18, "RealInfo"},
    {22, "Authorization"}, {24, "RemoteStartStop"}, {26, "StartFail"},
    {28, "Charging"},      {30, "ChargeEnd"},       {32, "ChargeBill"},
    {34, "WarnInfo"},      {36, "Starting"},        {38, "RemoteCurrentLimiting"},
    {40, "PileCheck"},
};

// Names the station recognises in received envelopes.
const NameEntry kReceived[] = {
    {1, "BootSign"},       {3, "WorkInfo"},         {5, "RunInfo"},
    {7, "FeeTemplate"},    {9, "Heartbeats"},       {11, "RemoteUpdate"},
    {13, "RemoteForbide"}, {15, "WhiteList"},       {18, "RealInfo"},
    {21, "Authorization"}, {23, "RemoteStartStop"}, {25, "StartFail"},
    {27, "ChargeStart"},   {29, "ChargeEnd"},       {31, "ChargeBill"},
    {33, "WarnInfo"},      {35, "UpdateBalance"},   {37, "RemoteCurrentLimiting"},
    {39, "PileCheck"},
};

// Frees the parsed tree on every way out of getCmdIndex. The name found in it points into the tree
// and is valid only until then.
struct TreeGuard {
    cJSON *tree;
    ~TreeGuard() { cJSON_Delete(tree); }
};

// cJSON keeps flags above the low byte of type, so they are masked off before comparing. A null
// node gives -1, which equals no type.
int typeOf(const cJSON *n) { return n ? (n->type & 0xFF) : -1; }

} // namespace

const char *CvoskUtil::getCmdName(int number)
{
    for (const NameEntry &e : kSent)
        if (e.number == number)
            return e.name;
    return "";
}

// Returns the received number of an envelope, or 0 if it is not an array of exactly four elements
// with a known name in third place. Case is ignored in the name. refusal is optional and is reset
// first, so a null text leaves it at None.
int CvoskUtil::getCmdIndex(const char *text, cJSON_Refusal *refusal)
{
    if (refusal)
        *refusal = cJSON_Refusal::None;
    if (!text)
        return 0;
    TreeGuard root{cJSON_ParseReceived(text, refusal)};
    if (typeOf(root.tree) != cJSON_Array || cJSON_GetArraySize(root.tree) != 4)
        return 0;
    const cJSON *name = cJSON_GetArrayItem(root.tree, 2);
    if (typeOf(name) != cJSON_String || !name->text)
        return 0;
    for (const NameEntry &e : kReceived)
        if (strcasecmp(name->text, e.name) == 0)
            return e.number;
    return 0;
}

// Writes "FF" for 255 and otherwise a single digit, 48 being the code of '0': id 3 gives "3". The
// ids must stay within 0 to 9 for that, and out needs room for three bytes.
void CvoskUtil::getConnectorIdText(uint8_t connectorId, char *out)
{
    if (connectorId == 255) {
        out[0] = 'F';
        out[1] = 'F';
        out[2] = '\0';
        return;
    }
    out[0] = char(48 + connectorId);
    out[1] = '\0';
}

uint8_t CvoskUtil::getConnectorIdValue(const char *text)
{
    if (!text || !text[0])
        return 0;
    // Matches in either case and anywhere in the text, so "ff" gives 255 as well.
    if (strcasestr(text, "FF"))
        return 255;
    return uint8_t(static_cast<unsigned char>(text[0]));
}
