/*
 * Serves the configuration keys by name from one table, whose rows give each key's type, access
 * and place in the pile's record. Reads and changes first look up the row, then branch on its
 * type. Lists are copied under the parameter store's lock, while booleans and integers are
 * accessed directly. A successful change ends by telling the pile's writer thread, if there is
 * one.
 */
#include "Ocpp16KeyStore.h"

#include "CIniRW.h"
#include "COcpp16PlatFormWritThread.h"
#include "records/ThreadSlots.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool validPile(int pile) { return pile >= 0 && pile < PILE_COUNT; }

// A whole decimal number 0..2147483647, digits only.
bool parseWholeNumber(const char *text, int32_t &out)
{
    if (!text || !*text)
        return false;
    // The sum is 64 bits wide and tested after each digit, so it cannot overflow however long the
    // text is. 2147483647 passes, 2147483648 fails at its last digit. Signs and spaces fail,
    // leading zeros pass.
    int64_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX)
            return false;
    }
    out = int32_t(v);
    return true;
}

} // namespace

const Ocpp16KeyInfo *Ocpp16KeyStore::find(const char *name)
{
    if (!name)
        return nullptr;
    for (const Ocpp16KeyInfo &r : ocpp16KeyTable)
        if (strcasecmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

int Ocpp16KeyStore::keyNumber(const char *name)
{
    const Ocpp16KeyInfo *r = find(name);
    // find returns a pointer into the table itself, so the distance from its start is the row
    // index; adding 1 keeps 0 free for unknown names.
    return r ? int(r - ocpp16KeyTable) + 1 : 0;
}

int Ocpp16KeyStore::getKeysType(const char *name)
{
    const Ocpp16KeyInfo *r = find(name);
    return r ? int(r->type) : 0;
}

int Ocpp16KeyStore::getKeysAccessibility(const char *name)
{
    const Ocpp16KeyInfo *r = find(name);
    return r ? int(r->access) : 0;
}

int Ocpp16KeyStore::getKeysTypeValue(int pile, const char *name, char *out)
{
    const Ocpp16KeyInfo *r = find(name);
    if (!r || !out || !validPile(pile))
        return 0;
    const _OCPP16_KEYS &k = ocpp16_keys[pile];
    switch (r->type) {
    case OCPP16_BOOL:
        std::strcpy(out, ocpp16Bool(k, *r) ? "true" : "false");
        break;
    case OCPP16_INT: {
        const int32_t v = ocpp16Int(k, *r);
        // Copied as raw bytes because out is a char buffer with no promised alignment. The caller
        // must check the type before treating out as text.
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case OCPP16_LIST: {
        QReadLocker lock(&CIniRW::p_fileLocker);
        const char *src = ocpp16List(k, *r);
        // At most 511 bytes are taken, which leaves room for the terminator in a buffer of
        // OCPP16_LIST_LEN.
        const size_t n = ::strnlen(src, OCPP16_LIST_LEN - 1);
        std::memcpy(out, src, n);
        out[n] = '\0';
        break;
    }
    }
    return 1;
}

QByteArray Ocpp16KeyStore::valueText(int pile, const char *name)
{
    const Ocpp16KeyInfo *r = find(name);
    char buf[OCPP16_LIST_LEN] = {};
    if (!r || !getKeysTypeValue(pile, name, buf))
        return QByteArray();
    // Only integers arrive in binary form; booleans and lists are already text in the buffer.
    if (r->type == OCPP16_INT) {
        int32_t v;
        std::memcpy(&v, buf, sizeof v);
        return QByteArray::number(v);
    }
    return QByteArray(buf);
}

Ocpp16KeyStore::ChangeResult Ocpp16KeyStore::changeKeysTypeValue(int pile, const char *name, const char *text)
{
    const Ocpp16KeyInfo *r = find(name);
    // Access is tested before the text, so a bad value for a read-only key gives NotWritable and
    // not BadValue.
    if (!r || r->access != OCPP16_ACCESS_RW || !validPile(pile))
        return NotWritable;
    if (!text)
        return BadValue;
    _OCPP16_KEYS &k = ocpp16_keys[pile];
    switch (r->type) {
    case OCPP16_BOOL:
        if (strcasecmp(text, "true") == 0)
            ocpp16Bool(k, *r) = true;
        else if (strcasecmp(text, "false") == 0)
            ocpp16Bool(k, *r) = false;
        else
            return BadValue;
        break;
    case OCPP16_INT: {
        int32_t v = 0;
        if (!parseWholeNumber(text, v))
            return BadValue;
        ocpp16Int(k, *r) = v;
        break;
    }
    case OCPP16_LIST: {
        // The lock ends with this case block, so it is no longer held when the writer thread is
        // told below.
        QWriteLocker lock(&CIniRW::p_fileLocker);
        char *dst = ocpp16List(k, *r);
        const size_t n = ::strnlen(text, OCPP16_LIST_LEN - 1);
        std::memcpy(dst, text, n);
        // Clears the rest of the field, which ends the text and leaves nothing of a longer old
        // value behind.
        std::memset(dst + n, 0, OCPP16_LIST_LEN - n);
        break;
    }
    }
    // the 1 s timer may wait for a Heartbeat whose interval this was
    if (COcpp16PlatFormWritThread *w = OCPP16_WThread[pile])
        w->keysChanged();
    return Changed;
}

void Ocpp16KeyStore::Transferkeyname(int number, char *out, int outSize)
{
    if (!out || outSize <= 0)
        return;
    // The reverse of keyNumber: number 1 is table row 0. snprintf cuts a name that does not fit
    // and still terminates it.
    const char *name = (number >= 1 && number <= OCPP16_KEY_COUNT) ? ocpp16KeyTable[number - 1].name : "0";
    std::snprintf(out, size_t(outSize), "%s", name);
}

int32_t Ocpp16KeyStore::intValue(int pile, const char *name)
{
    const Ocpp16KeyInfo *r = find(name);
    // The 0 for an unknown key or one of another type looks the same as a stored 0, so callers
    // must pass the name of an integer key.
    if (!r || r->type != OCPP16_INT || !validPile(pile))
        return 0;
    return ocpp16Int(ocpp16_keys[pile], *r);
}

bool Ocpp16KeyStore::boolValue(int pile, const char *name)
{
    const Ocpp16KeyInfo *r = find(name);
    if (!r || r->type != OCPP16_BOOL || !validPile(pile))
        return false;
    return ocpp16Bool(ocpp16_keys[pile], *r);
}
