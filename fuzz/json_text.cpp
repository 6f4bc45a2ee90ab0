// The JSON parser and printer over any text: a refused text points its error
// inside the text; an accepted one prints, compact and formatted, to texts
// that parse again and print the same; the document class reads and copies it
// the same way.
#include "FuzzTarget.h"

#include "json/CJsonObject.h"
#include "json/cJSON.h"

#include <cstring>
#include <memory>
#include <string>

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
    const std::string out = take(cJSON_PrintUnformatted(tree));
    cJSON_Delete(tree);
    return out;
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
        return 0;
    }
    const std::string compact = take(cJSON_PrintUnformatted(tree));
    const std::string formatted = take(cJSON_Print(tree));
    cJSON_Delete(tree);
    fuzz::require(!compact.empty(), "an accepted text prints");
    fuzz::require(reprint(compact) == compact, "compact text is stable");
    fuzz::require(reprint(formatted) == compact, "formatted text prints as the compact one");

    ocpp::CJsonObject doc(std::string(text.get(), length));
    fuzz::require(doc.toString() == compact, "the document prints as the tree");
    const ocpp::CJsonObject copy(doc);
    fuzz::require(copy.toString() == reprint(doc.toString()), "a copy holds the printed text");
    return 0;
}
