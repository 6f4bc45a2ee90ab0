// Valid instances of the published OCPP JSON schemas, made from the schemas
// themselves: for the check's tests, its random-input test and its benchmark.
#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace testsupport {

struct SampleShape {
    bool allMembers = true; // every member the schema knows, or only the required ones
    int arrayItems = 1; // items per array (within its minItems and maxItems)
    bool fullLength = false; // strings at their maxLength
    bool customData = true; // the vendor extension member of OCPP 2.0.1 ("customData")
};

// The schemas of a published set (a JSON array) by "<Action>.req" / "<Action>.conf".
std::map<std::string, nlohmann::json> schemasByName(const QByteArray &document);

// A valid instance of the schema (references resolved within it).
nlohmann::json sampleOf(const nlohmann::json &schema, const SampleShape &shape = SampleShape());

} // namespace testsupport
