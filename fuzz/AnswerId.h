// The id of an answer the station built, read back as a central system reads
// it: the targets check that every CALLRESULT and CALLERROR parses and carries
// the id of the CALL it answers.
#pragma once

#include "json/cJSON.h"

#include <QByteArray>

namespace fuzz {

// The id element of an answer text, decoded; false when the text is no array
// with a string id.
inline bool answerId(const QByteArray &answer, QByteArray &id)
{
    cJSON *root = cJSON_Parse(answer.constData());
    if (!root)
        return false;
    const cJSON *element = cJSON_GetArrayItem(root, 1);
    const bool ok =
        (root->type & 0xFF) == cJSON_Array && element && (element->type & 0xFF) == cJSON_String && element->text;
    if (ok)
        id = QByteArray(element->text);
    cJSON_Delete(root);
    return ok;
}

} // namespace fuzz
