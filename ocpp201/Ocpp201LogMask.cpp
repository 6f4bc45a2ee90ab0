#include "Ocpp201LogMask.h"

#include "UrlUserInfo.h"

#include "json/cJSON.h"

#include <QRegularExpression>

#include <cstring>
#include <strings.h>

namespace {

int typeOf(const cJSON *n) { return n ? (n->type & 0xFF) : -1; }

bool textIs(const cJSON *n, const char *text)
{
    return typeOf(n) == cJSON_String && n->text && strcasecmp(n->text, text) == 0;
}

// "name" of a member object, when the object has that member.
const cJSON *nameOf(const cJSON *object, const char *member)
{
    const cJSON *m = typeOf(object) == cJSON_Object ? cJSON_GetObjectItem(object, member) : nullptr;
    return typeOf(m) == cJSON_Object ? cJSON_GetObjectItem(m, "name") : nullptr;
}

bool blankText(cJSON *n)
{
    if (typeOf(n) != cJSON_String || !n->text || !*n->text)
        return false;
    n->text[0] = '\0';
    return true;
}

// Blanks the secret values below node and strips URL user information from
// its texts; true when anything changed.
bool maskTree(cJSON *node, int depth)
{
    if (!node || depth > cJSON_MaxDepth)
        return false;
    bool changed = false;
    if (typeOf(node) == cJSON_String && node->text) {
        const QString text = QString::fromUtf8(node->text);
        const QString masked = replaceUrlUserInfo(text, QString());
        if (masked != text) {
            const QByteArray utf8 = masked.toUtf8();
            char *copy = static_cast<char *>(cJSON_malloc(size_t(utf8.size()) + 1));
            if (!copy) {
                node->text[0] = '\0';   // rather nothing than the secret
            } else {
                std::memcpy(copy, utf8.constData(), size_t(utf8.size()) + 1);
                cJSON_free(node->text);
                node->text = copy;
            }
            changed = true;
        }
        return changed;
    }
    if (typeOf(node) == cJSON_Object && textIs(nameOf(node, "component"), "SecurityCtrlr")
        && textIs(nameOf(node, "variable"), "BasicAuthPassword")) {
        changed = blankText(cJSON_GetObjectItem(node, "attributeValue")) || changed;
        // reports carry the value in their attribute list
        const cJSON *attributes = cJSON_GetObjectItem(node, "variableAttribute");
        if (typeOf(attributes) == cJSON_Array)
            for (cJSON *a = attributes->child; a; a = a->next)
                if (typeOf(a) == cJSON_Object)
                    changed = blankText(cJSON_GetObjectItem(a, "value")) || changed;
    }
    if (typeOf(node) == cJSON_Object || typeOf(node) == cJSON_Array)
        for (cJSON *c = node->child; c; c = c->next)
            changed = maskTree(c, depth + 1) || changed;
    return changed;
}

} // namespace

namespace ocpp201 {

QString maskForLog(const QByteArray &text)
{
    // On the parsed message, so names read as the handlers read them (escapes
    // decoded, any letter case): whatever a handler takes as a secret is hidden.
    const QByteArray terminated(text.constData(), int(::strnlen(text.constData(), size_t(text.size()))));
    if (cJSON *root = cJSON_Parse(terminated.constData())) {
        QByteArray out = text;
        if (maskTree(root, 0)) {
            char *printed = cJSON_PrintUnformatted(root);
            out = printed ? QByteArray(printed) : QByteArray();
            if (printed)
                cJSON_free(printed);
        }
        cJSON_Delete(root);
        return QString::fromUtf8(out);
    }
    QString s = QString::fromUtf8(text);
    if (text.toLower().contains("basicauthpassword")) {
        // not JSON: no value of it may show
        static const QRegularExpression values(
            QStringLiteral("(\"(?:attributeValue|value)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"?"),
            QRegularExpression::CaseInsensitiveOption);
        s.replace(values, QStringLiteral("\\1\"\""));
    }
    return replaceUrlUserInfo(s, QString());
}

} // namespace ocpp201
