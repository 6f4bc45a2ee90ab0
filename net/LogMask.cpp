#include "LogMask.h"

#include "UrlUserInfo.h"

#include "json/cJSON.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace {

int typeOf(const cJSON *n) { return n ? (n->type & 0xFF) : -1; }

bool isScalar(const cJSON *n)
{
    const int t = typeOf(n);
    return t == cJSON_String || t == cJSON_Int || t == cJSON_Double || t == cJSON_True || t == cJSON_False;
}

// Names and key texts compared as the handlers compare them (any letter case),
// and blanks around a key text allowed.
bool sameText(const char *text, const char *wanted)
{
    return text && QByteArray(text).trimmed().compare(QByteArray(wanted), Qt::CaseInsensitive) == 0;
}

bool secretName(const char *name, bool inVpn)
{
    if (!name)
        return false;
    const QByteArray n = QByteArray(name).toLower();
    if (n.contains("password") || n.contains("passwd") || n.contains("secret") || n == "account" || n == "simpin")
        return true;
    // a plain "key" names a configuration key, except for a VPN's key
    return n == "key" ? inVpn : n.endsWith("key");
}

// The value made "" (a number or truth value too); true when it held anything.
bool blank(cJSON *n)
{
    if (typeOf(n) == cJSON_String) {
        if (!n->text || !*n->text)
            return false;
        n->text[0] = '\0';
        return true;
    }
    if (n->text)
        cJSON_free(n->text);
    char *empty = static_cast<char *>(cJSON_malloc(1));
    n->type = (n->type & ~0xFF) | (empty ? cJSON_String : cJSON_NULL); // rather null than the value
    if (empty)
        empty[0] = '\0';
    n->text = empty;
    return true;
}

// Blanks every scalar member of object named name.
bool blankMembers(cJSON *object, const char *name)
{
    bool changed = false;
    for (cJSON *c = object->child; c; c = c->next)
        if (c->name && sameText(c->name, name) && isScalar(c))
            changed = blank(c) || changed;
    return changed;
}

bool hasMember(const cJSON *object, const char *name, const char *text)
{
    for (const cJSON *c = object->child; c; c = c->next)
        if (c->name && sameText(c->name, name) && typeOf(c) == cJSON_String && sameText(c->text, text))
            return true;
    return false;
}

bool namesVariable(const cJSON *object, const char *variable)
{
    for (const cJSON *c = object->child; c; c = c->next)
        if (c->name && sameText(c->name, "variable") && typeOf(c) == cJSON_Object && hasMember(c, "name", variable))
            return true;
    return false;
}

// The secrets that an object carries as a key or variable and its value.
bool maskValueOfKnownKey(cJSON *object)
{
    bool changed = false;
    if (hasMember(object, "key", "AuthorizationKey"))
        changed = blankMembers(object, "value") || changed;
    if (namesVariable(object, "BasicAuthPassword")) {
        changed = blankMembers(object, "attributeValue") || changed;
        // reports carry the value in their attribute list
        for (cJSON *c = object->child; c; c = c->next)
            if (c->name && sameText(c->name, "variableAttribute") && typeOf(c) == cJSON_Array)
                for (cJSON *a = c->child; a; a = a->next)
                    if (typeOf(a) == cJSON_Object)
                        changed = blankMembers(a, "value") || changed;
    }
    return changed;
}

bool maskUrl(cJSON *n)
{
    const QString text = QString::fromUtf8(n->text);
    const QString masked = replaceUrlUserInfo(text, QString(), UrlText::OneValue);
    if (masked == text)
        return false;
    const QByteArray utf8 = masked.toUtf8();
    char *copy = static_cast<char *>(cJSON_malloc(size_t(utf8.size()) + 1));
    if (!copy) {
        n->text[0] = '\0'; // rather nothing than the secret
        return true;
    }
    std::memcpy(copy, utf8.constData(), size_t(utf8.size()) + 1);
    cJSON_free(n->text);
    n->text = copy;
    return true;
}

bool maskTree(cJSON *node, int depth, bool inVpn)
{
    if (!node || depth > cJSON_MaxDepth)
        return false;
    const int type = typeOf(node);
    if (type == cJSON_String)
        return node->text && maskUrl(node);
    if (type != cJSON_Object && type != cJSON_Array)
        return false;
    bool changed = type == cJSON_Object && maskValueOfKnownKey(node);
    for (cJSON *c = node->child; c; c = c->next) {
        if (type == cJSON_Object && secretName(c->name, inVpn) && isScalar(c))
            changed = blank(c) || changed;
        else
            changed = maskTree(c, depth + 1, type == cJSON_Object && sameText(c->name, "vpn")) || changed;
    }
    return changed;
}

QString maskRaw(const QByteArray &text);

// The masked text of a JSON text, every value of it: text after the first
// value is masked as well, never logged as it came. False when it is no JSON.
// Read up to a NUL, as every reader of a received text does.
bool maskParsed(const QByteArray &text, QString &out)
{
    QString masked;
    bool changed = false;
    const char *at = text.constData();
    do {
        const char *end = nullptr;
        cJSON *root = cJSON_ParseWithEnd(at, &end);
        if (!root && at == text.constData())
            return false;
        if (!root) {
            // what follows the values is no JSON: masked in its raw form
            masked += maskRaw(QByteArray(at));
            changed = true;
            break;
        }
        if (maskTree(root, 0, false)) {
            char *printed = cJSON_PrintUnformatted(root);
            masked += printed ? QString::fromUtf8(printed) : QString();
            if (printed)
                cJSON_free(printed);
            if (*end)
                masked += QLatin1Char(' ');
            changed = true;
        } else {
            masked += QString::fromUtf8(at, int(end - at));
        }
        cJSON_Delete(root);
        at = end;
    } while (*at);
    out = changed ? masked : QString::fromUtf8(text);
    return true;
}

// A text that is no JSON (cut, or not meant as JSON) by the same rules on
// its raw form: names are taken as they stand.
QString maskRaw(const QByteArray &text)
{
    static const QString value = QStringLiteral("(\"(?:[^\"\\\\]|\\\\.)*\"?|[^,}\\]\\s\"]+)");
    static const QRegularExpression secretMember(
        QStringLiteral("(\"(?:[A-Za-z0-9_]*(?:password|passwd|secret)[A-Za-z0-9_]*|[A-Za-z0-9_]+key|account|simpin)"
                       "\"\\s*:\\s*)")
            + value,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression vpnKey(QStringLiteral("(\"key\"\\s*:\\s*)") + value,
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression authorizationKey(QStringLiteral("\"key\"\\s*:\\s*\"\\s*AuthorizationKey\\s*\""),
                                                     QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyValue(QStringLiteral("(\"value\"\\s*:\\s*)") + value,
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attributeValue(QStringLiteral("(\"(?:attributeValue|value)\"\\s*:\\s*)") + value,
                                                   QRegularExpression::CaseInsensitiveOption);
    static const QString blanked = QStringLiteral("\\1\"\"");
    // a string's text, to its closing quote or the end of a cut text
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\"?"));

    // each string as the value it stands for, then the text around them
    QString s = QString::fromUtf8(text);
    QString values;
    int copied = 0;
    for (QRegularExpressionMatchIterator it = literal.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        values += s.midRef(copied, m.capturedStart(1) - copied);
        values += replaceUrlUserInfo(m.captured(1), QString(), UrlText::OneValue);
        copied = m.capturedEnd(1);
    }
    values += s.midRef(copied);
    s = replaceUrlUserInfo(values, QString());
    if (s.contains(QLatin1String("basicauthpassword"), Qt::CaseInsensitive))
        s.replace(attributeValue, blanked);
    else if (authorizationKey.match(s).hasMatch())
        s.replace(keyValue, blanked);
    if (s.contains(QLatin1String("vpn"), Qt::CaseInsensitive))
        s.replace(vpnKey, blanked);
    s.replace(secretMember, blanked);
    return s;
}

} // namespace

QString maskSecretsForLog(const QByteArray &text)
{
    // the readers stop at a NUL: what follows it is masked on its own rather
    // than logged unread
    if (text.contains('\0')) {
        QStringList parts;
        for (const QByteArray &part : text.split('\0'))
            parts << maskSecretsForLog(part);
        return parts.join(QChar(0));
    }

    // On the parsed message, so names read as the handlers read them: whatever
    // a handler takes as a secret is hidden.
    QString out;
    if (maskParsed(text, out))
        return out;
    const QString raw = maskRaw(text);
    // blanking a cut value can leave JSON behind: read that as the handlers would
    return maskParsed(raw.toUtf8(), out) ? out : raw;
}
