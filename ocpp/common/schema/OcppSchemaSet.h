// The compiled schemas of one OCPP version, built once from the embedded
// documents and read-only afterwards.
#pragma once

#include "COcppSchema.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <unordered_map>

namespace valijson {
class Schema;
}

class OcppSchemaSet {
public:
    // The version's set, built on the first call (thread-safe); nullptr when
    // the embedded documents cannot be read or compiled.
    static const OcppSchemaSet *get(ocpp::OcppVersion version);
    // The embedded document of the version, as published.
    static QByteArray document(ocpp::OcppVersion version);

    // nullptr when the action has no schema in that direction.
    const valijson::Schema *find(const char *action, ocpp::SchemaKind kind) const;

    ~OcppSchemaSet();

private:
    OcppSchemaSet() = default;
    static std::unique_ptr<OcppSchemaSet> build(ocpp::OcppVersion version);

    std::unordered_map<std::string, std::unique_ptr<valijson::Schema>> m_schemas; // "Authorize.req"
};
