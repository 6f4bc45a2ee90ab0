// The JSON parser and printer over any text: a refused text points its error
// inside the text; an accepted one prints, compact and formatted, to texts
// that parse again and print the same; the document class reads and copies it
// the same way. The reading of received messages accepts only what the plain
// reading accepts the same way, with no object naming a member twice.
#include "FuzzTarget.h"

#include "json/CJsonObject.h"
#include "json/cJSON.h"

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace {

std::string take(char *text)
{
    std::string s = text ? text : "";
    cJSON_free(text);
    return s;
}

// Parses and prints again; the compact text of the result.
std::string reprint(const std::string &text)
{
    cJSON *tree = cJSON_Parse(text.c_str());
    fuzz::require(tree != nullptr, "a printed text parses again");
    std::string out = take(cJSON_PrintUnformatted(tree));
    cJSON_Delete(tree);
    return out;
}

bool repeatsName(const cJSON *node)
{
    for (; node; node = node->next) {
        if ((node->type & 0xFF) == cJSON_Object)
            for (const cJSON *a = node->child; a; a = a->next)
                for (const cJSON *b = a->next; b; b = b->next)
                    if (strcasecmp(a->name, b->name) == 0)
                        return true;
        if (repeatsName(node->child))
            return true;
    }
    return false;
}

// The received-message reading over the same text.
void checkReceived(const char *text, const std::string *plainCompact)
{
    cJSON_Refusal refusal = cJSON_Refusal::None;
    cJSON *tree = cJSON_ParseReceived(text, &refusal);
    fuzz::require((tree != nullptr) == (refusal == cJSON_Refusal::None), "a refusal names its reason");
    if (!tree)
        return;
    fuzz::require(plainCompact != nullptr, "what a received message reading accepts, the plain one does");
    fuzz::require(!repeatsName(tree), "no member name repeated in an accepted message");
    fuzz::require(take(cJSON_PrintUnformatted(tree)) == *plainCompact, "both readings give one tree");
    cJSON_Delete(tree);
}

} // namespace

TCU_FUZZ_TARGET(json_text)
{
    // exactly the input and its terminator, so a read past it is caught
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const size_t length = std::strlen(text.get());

    cJSON *tree = cJSON_Parse(text.get());
    if (!tree) {
        const char *ep = cJSON_GetErrorPtr();
        fuzz::require(ep && ep >= text.get() && ep <= text.get() + length, "error position inside the text");
        checkReceived(text.get(), nullptr);
        return 0;
    }
    const std::string compact = take(cJSON_PrintUnformatted(tree));
    const std::string formatted = take(cJSON_Print(tree));
    cJSON_Delete(tree);
    checkReceived(text.get(), &compact);
    fuzz::require(!compact.empty(), "an accepted text prints");
    fuzz::require(reprint(compact) == compact, "compact text is stable");
    fuzz::require(reprint(formatted) == compact, "formatted text prints as the compact one");

    ocpp::CJsonObject doc(std::string(text.get(), length));
    fuzz::require(doc.toString() == compact, "the document prints as the tree");
    const ocpp::CJsonObject copy(doc); // NOLINT(performance-unnecessary-copy-initialization): the copy is checked
    fuzz::require(copy.toString() == reprint(doc.toString()), "a copy holds the printed text");
    return 0;
}
