#include "OcppSchemaSet.h"

#include <QFile>
#include <QtGlobal>

#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/constraint_builder.hpp>
#include <valijson/constraints/concrete_constraints.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <regex>

// The resource of a static library is registered by hand.
static void initSchemaResource() { Q_INIT_RESOURCE(ocpp_schemas); }

namespace {

using nlohmann::json;

// Our name for multipleOf, which the parser below hands to TolerantMultipleOf.
const char kMultipleOf[] = "tcuMultipleOf";

// multipleOf with a tolerance: valijson compares the remainder with the
// machine epsilon, which refuses most decimals (7.3 against 0.1). The
// central system's validator allows 1e-6 of the quotient; so does this.
class TolerantMultipleOf : public valijson::constraints::PolyConstraint {
public:
    explicit TolerantMultipleOf(double divisor) : m_divisor(divisor) {}

    bool validate(const valijson::adapters::Adapter &target, const std::vector<std::string> &context,
                  valijson::ValidationResults *results) const override
    {
        double value = 0;
        if (!target.isNumber() || !target.getNumber(value) || m_divisor <= 0)
            return true;
        const double q = value / m_divisor;
        if (std::isfinite(q) && std::fabs(std::round(q) - q) < 1e-6)
            return true;
        if (results)
            results->pushError(context, "Value should be a multiple of " + std::to_string(m_divisor));
        return false;
    }

private:
    Constraint *cloneInto(void *memory) const override { return new (memory) TolerantMultipleOf(*this); }
    size_t sizeOf() const override { return sizeof(TolerantMultipleOf); }

    double m_divisor;
};

class TolerantMultipleOfBuilder : public valijson::ConstraintBuilder {
public:
    valijson::constraints::Constraint *make(const valijson::adapters::Adapter &value) const override
    {
        double divisor = 0;
        if (!value.getNumber(divisor))
            valijson::throwRuntimeError("multipleOf is not a number");
        return new TolerantMultipleOf(divisor);
    }
};

// Our name for "format": "date-time" in OCPP 2.0.1, checked by DateTimeText.
const char kDateTime[] = "tcuDateTime";

// A date-time as the station reads received times: "yyyy-MM-dd", "T" (or
// "t" or a blank), "hh:mm:ss", an optional fraction and an optional zone
// ("Z", or an offset of at most 14:00 as "+hh:mm" or "+hhmm"); the date and
// time must exist (a leap second :60 is refused like any other).
bool isDateTime(const std::string &text)
{
    static const std::regex re(
        "^(\\d{4})-(\\d{2})-(\\d{2})[Tt ](\\d{2}):(\\d{2}):(\\d{2})(\\.\\d{1,9})?([Zz]|[+-](\\d{2}):?(\\d{2}))?$");
    std::smatch m;
    if (!std::regex_match(text, m, re))
        return false;
    const int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
    const int hour = std::stoi(m[4]), minute = std::stoi(m[5]), second = std::stoi(m[6]);
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > days[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    if (m[9].matched) {
        const int zh = std::stoi(m[9]), zm = std::stoi(m[10]);
        if (zm > 59 || zh * 60 + zm > 14 * 60)
            return false;
    }
    return true;
}

class DateTimeText : public valijson::constraints::PolyConstraint {
public:
    bool validate(const valijson::adapters::Adapter &target, const std::vector<std::string> &context,
                  valijson::ValidationResults *results) const override
    {
        if (!target.isString() || isDateTime(target.asString()))
            return true;
        if (results)
            results->pushError(context, "String is not a date-time");
        return false;
    }

private:
    Constraint *cloneInto(void *memory) const override { return new (memory) DateTimeText(*this); }
    size_t sizeOf() const override { return sizeof(DateTimeText); }
};

class DateTimeTextBuilder : public valijson::ConstraintBuilder {
public:
    valijson::constraints::Constraint *make(const valijson::adapters::Adapter &) const override
    {
        return new DateTimeText;
    }
};

// Our name for the range of an OCPP integer, checked by Int32Value.
const char kInt32[] = "tcuInt32";

// OCPP integers are 32-bit signed: a larger number in an "integer" member is
// of the wrong type, whatever JSON allows. Compared as a double, which holds
// every 32-bit value and the 64-bit ones near the bounds exactly.
class Int32Value : public valijson::constraints::PolyConstraint {
public:
    bool validate(const valijson::adapters::Adapter &target, const std::vector<std::string> &context,
                  valijson::ValidationResults *results) const override
    {
        double value = 0;
        if (!target.isNumber() || !target.getNumber(value))
            return true;
        if (value >= -2147483648.0 && value <= 2147483647.0)
            return true;
        if (results)
            results->pushError(context, "Value does not fit a 32-bit integer");
        return false;
    }

private:
    Constraint *cloneInto(void *memory) const override { return new (memory) Int32Value(*this); }
    size_t sizeOf() const override { return sizeof(Int32Value); }
};

class Int32ValueBuilder : public valijson::ConstraintBuilder {
public:
    valijson::constraints::Constraint *make(const valijson::adapters::Adapter &) const override
    {
        return new Int32Value;
    }
};

// Members that name an EVSE or a connector: never below 0 (0 the station).
// The OCPP 1.6 schemas leave out the bound its message definitions give, the
// OCPP 2.0.1 ones the bound of its EVSE and connector ids.
bool isEvseOrConnectorId(const std::string &member, bool v16, bool inEvseType)
{
    if (member == "connectorId")
        return true;
    return !v16 && (member == "evseId" || (inEvseType && member == "id"));
}

// Adjusts one (sub)schema of the published set to the check's rules (see
// COcppSchema.h): "format" dropped (in OCPP 2.0.1 "date-time" checked by
// ours), multipleOf renamed to ours, every integer held to 32 bits, and a
// lower bound of 0 for every integer EVSE or connector id.
void prepare(json &schema, bool v16, bool evseType = false)
{
    if (!schema.is_object())
        return;
    if (schema.value("type", std::string()) == "integer")
        schema[kInt32] = true;
    auto format = schema.find("format");
    if (format != schema.end() && format->is_string()) {
        if (!v16 && *format == "date-time")
            schema[kDateTime] = true;
        schema.erase("format");
    }
    auto step = schema.find("multipleOf");
    if (step != schema.end()) {
        schema[kMultipleOf] = *step;
        schema.erase("multipleOf");
    }
    auto properties = schema.find("properties");
    if (properties != schema.end() && properties->is_object()) {
        for (auto p = properties->begin(); p != properties->end(); ++p) {
            json &sub = p.value();
            if (isEvseOrConnectorId(p.key(), v16, evseType) && sub.is_object()
                && sub.value("type", std::string()) == "integer" && !sub.contains("minimum"))
                sub["minimum"] = 0;
            prepare(sub, v16);
        }
    }
    auto definitions = schema.find("definitions");
    if (definitions != schema.end() && definitions->is_object())
        for (auto d = definitions->begin(); d != definitions->end(); ++d)
            prepare(d.value(), v16, d.key() == "EVSEType");
    for (const char *key : {"items", "additionalItems", "additionalProperties"}) {
        auto it = schema.find(key);
        if (it == schema.end())
            continue;
        if (it->is_array()) {
            for (json &sub : *it)
                prepare(sub, v16);
        } else {
            prepare(*it, v16);
        }
    }
}

const char *resourcePath(ocpp::OcppVersion version)
{
    return version == ocpp::OcppVersion::V16 ? ":/ocpp-schemas/ocpp1_6.json" : ":/ocpp-schemas/ocpp2_0_1.json";
}

std::string key(const std::string &action, ocpp::SchemaKind kind)
{
    return action + (kind == ocpp::SchemaKind::Request ? ".req" : ".conf");
}

} // namespace

OcppSchemaSet::~OcppSchemaSet() = default;

QByteArray OcppSchemaSet::document(ocpp::OcppVersion version)
{
    initSchemaResource();
    QFile f(QString::fromLatin1(resourcePath(version)));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

std::unique_ptr<OcppSchemaSet> OcppSchemaSet::build(ocpp::OcppVersion version)
{
    const QByteArray text = document(version);
    const json all = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!all.is_array() || all.empty()) {
        std::fprintf(stderr, "OCPP schemas: %s cannot be read\n", resourcePath(version));
        return nullptr;
    }
    std::unique_ptr<OcppSchemaSet> set(new OcppSchemaSet);
    const bool v16 = version == ocpp::OcppVersion::V16;
    try {
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        parser.addConstraintBuilder(kMultipleOf, new TolerantMultipleOfBuilder);
        parser.addConstraintBuilder(kDateTime, new DateTimeTextBuilder);
        parser.addConstraintBuilder(kInt32, new Int32ValueBuilder);
        for (const json &published : all) {
            const std::string id = published.value("$id", std::string());
            if (id.compare(0, 4, "urn:") != 0)
                continue;
            json schema = published;
            // local references only: the urn scope would send "#/definitions/.." elsewhere
            schema.erase("$id");
            schema.erase("$schema");
            prepare(schema, v16);
            auto compiled = std::make_unique<valijson::Schema>();
            parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(schema), *compiled);
            set->m_schemas[id.substr(4)] = std::move(compiled);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "OCPP schemas: %s cannot be compiled: %s\n", resourcePath(version), e.what());
        return nullptr;
    }
    return set;
}

const OcppSchemaSet *OcppSchemaSet::get(ocpp::OcppVersion version)
{
    if (version == ocpp::OcppVersion::V16) {
        static const std::unique_ptr<OcppSchemaSet> v16 = build(version);
        return v16.get();
    }
    static const std::unique_ptr<OcppSchemaSet> v201 = build(version);
    return v201.get();
}

const valijson::Schema *OcppSchemaSet::find(const char *action, ocpp::SchemaKind kind) const
{
    if (!action || !*action)
        return nullptr;
    const auto it = m_schemas.find(key(action, kind));
    return it == m_schemas.end() ? nullptr : it->second.get();
}
