#include "COcppSchema.h"

#include "OcppSchemaSet.h"

#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

namespace {

using nlohmann::json;
using ocpp::RpcError;

constexpr size_t kMaxDescription = 200;

// Builds the document like the plain parser, but keeps an integer above the
// signed 64-bit range as the number it is.
class IntegralNumbers {
public:
    explicit IntegralNumbers(json &root) : m_dom(root, false) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool v) { return m_dom.boolean(v); }
    bool number_integer(json::number_integer_t v) { return m_dom.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v)
    {
        // the schema library reads integers as signed 64-bit: one above that
        // range is kept as the number it is rather than read wrapped
        if (v > json::number_unsigned_t(INT64_MAX))
            return m_dom.number_float(json::number_float_t(v), std::string());
        return m_dom.number_unsigned(v);
    }
    // a literal with a fraction or an exponent (1.0, 1e3) stays a number that
    // is no integer: where an integer is due it is refused, not read as one
    bool number_float(json::number_float_t v, const json::string_t &s) { return m_dom.number_float(v, s); }
    bool string(json::string_t &v) { return m_dom.string(v); }
    bool binary(json::binary_t &v) { return m_dom.binary(v); }
    bool start_object(std::size_t n) { return m_dom.start_object(n); }
    bool key(json::string_t &v) { return m_dom.key(v); }
    bool end_object() { return m_dom.end_object(); }
    bool start_array(std::size_t n) { return m_dom.start_array(n); }
    bool end_array() { return m_dom.end_array(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    nlohmann::detail::json_sax_dom_parser<json> m_dom;
};

bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The name between the last pair of single quotes of a valijson message.
std::string quotedName(const std::string &text)
{
    const size_t end = text.rfind('\'');
    if (end == std::string::npos || end == 0)
        return std::string();
    const size_t begin = text.rfind('\'', end - 1);
    return begin == std::string::npos ? std::string() : text.substr(begin + 1, end - begin - 1);
}

struct Finding {
    RpcError error;
    const char *what; // "wrong type"
    bool namesChild; // the member is named in the message, not in the path
};

// What a valijson message says; {None} for the messages of enclosing
// schemas, which only repeat that something below them failed.
Finding classify(const std::string &text)
{
    struct Rule {
        const char *prefix;
        Finding finding;
    };
    static const Rule rules[] = {
        {"Value type not permitted", {RpcError::TypeConstraintViolation, "wrong type", false}},
        {"Value does not fit a 32-bit integer", {RpcError::TypeConstraintViolation, "not a 32-bit integer", false}},
        {"Missing required property", {RpcError::OccurrenceConstraintViolation, "missing", true}},
        {"Failed to match against any enum values",
         {RpcError::PropertyConstraintViolation, "not an allowed value", false}},
        {"String should be no more than", {RpcError::PropertyConstraintViolation, "too long", false}},
        {"String should be no fewer than", {RpcError::PropertyConstraintViolation, "too short", false}},
        {"Expected number less than", {RpcError::PropertyConstraintViolation, "out of range", false}},
        {"Expected number greater than", {RpcError::PropertyConstraintViolation, "out of range", false}},
        {"Value should be a multiple of", {RpcError::PropertyConstraintViolation, "not a multiple of its step", false}},
        {"String is not a date-time", {RpcError::PropertyConstraintViolation, "not a date-time", false}},
        {"Object contains a property that could not be validated",
         {RpcError::PropertyConstraintViolation, "not allowed", true}},
        {"Array should contain no more than", {RpcError::OccurrenceConstraintViolation, "too many items", false}},
        {"Array should contain no fewer than", {RpcError::OccurrenceConstraintViolation, "too few items", false}},
        {"Array contains more items than allowed", {RpcError::OccurrenceConstraintViolation, "too many items", false}},
        {"Cannot validate item", {RpcError::OccurrenceConstraintViolation, "too many items", false}},
        {"Failed to validate", {RpcError::None, "", false}},
    };
    for (const Rule &r : rules)
        if (startsWith(text, r.prefix))
            return r.finding;
    return {RpcError::FormationViolation, "not valid", false};
}

// "a.b[0].c" from valijson's context ("<root>", "[a]", "[b]", "[0]", "[c]"),
// telling array indices from member names by the document itself.
std::string memberPath(const json &doc, const std::vector<std::string> &context)
{
    std::string path;
    const json *node = &doc;
    for (size_t i = 1; i < context.size(); ++i) {
        std::string token = context[i];
        if (token.size() >= 2 && token.front() == '[' && token.back() == ']')
            token = token.substr(1, token.size() - 2);
        if (node && node->is_array()) {
            path += '[' + token + ']';
            char *end = nullptr;
            const unsigned long index = std::strtoul(token.c_str(), &end, 10);
            node = (end && !*end && index < node->size()) ? &(*node)[index] : nullptr;
        } else {
            if (!path.empty())
                path += '.';
            path += token;
            const json *next = nullptr;
            if (node && node->is_object()) {
                const auto it = node->find(token);
                if (it != node->end())
                    next = &*it;
            }
            node = next;
        }
    }
    return path;
}

ocpp::SchemaVerdict verdict(ocpp::OcppVersion version, RpcError error, std::string description)
{
    ocpp::SchemaVerdict v;
    v.version = version;
    v.error = error;
    if (description.size() > kMaxDescription)
        description.resize(kMaxDescription);
    v.description = std::move(description);
    return v;
}

} // namespace

ocpp::SchemaVerdict COcppSchema::check(ocpp::OcppVersion version, const char *action, ocpp::SchemaKind kind,
                                       const char *payload, size_t length)
{
    const OcppSchemaSet *set = OcppSchemaSet::get(version);
    if (!set)
        return verdict(version, RpcError::InternalError, "schemas not available");
    const valijson::Schema *schema = set->find(action, kind);
    if (!schema)
        return verdict(version, RpcError::NotImplemented, "no schema for the action");
    if (!payload)
        return verdict(version, RpcError::FormationViolation, "payload is not JSON");

    json doc;
    IntegralNumbers sax(doc);
    if (!json::sax_parse(payload, payload + length, &sax))
        return verdict(version, RpcError::FormationViolation, "payload is not JSON");
    if (!doc.is_object())
        return verdict(version, RpcError::FormationViolation, "payload is not an object");

    try {
        const valijson::adapters::NlohmannJsonAdapter target(doc);
        valijson::Validator validator;
        // the quick pass stops at the first failure; only a failure is checked again for its details
        if (validator.validate(*schema, target, nullptr))
            return verdict(version, RpcError::None, std::string());
        valijson::ValidationResults results;
        validator.validate(*schema, target, &results);
        struct Located {
            Finding finding;
            std::string path;
        };
        std::vector<Located> found;
        for (const valijson::ValidationResults::Error &e : results) {
            const Finding f = classify(e.description);
            if (f.error == RpcError::None)
                continue;
            std::string path = memberPath(doc, e.context);
            if (f.namesChild) {
                const std::string name = quotedName(e.description);
                path += path.empty() ? name : '.' + name;
            }
            found.push_back({f, path});
        }
        if (found.empty())
            return verdict(version, RpcError::FormationViolation, "payload: not valid");
        // A member of the wrong type also fails its enum or length: the
        // type is what is wrong with it.
        Located first = found.front();
        for (const Located &l : found)
            if (l.path == first.path && l.finding.error == RpcError::TypeConstraintViolation) {
                first = l;
                break;
            }
        return verdict(version, first.finding.error,
                       (first.path.empty() ? std::string("payload") : first.path) + ": " + first.finding.what);
    } catch (const std::exception &) {
        return verdict(version, RpcError::FormationViolation, "payload: not valid");
    }
}

bool COcppSchema::preload(ocpp::OcppVersion version) { return OcppSchemaSet::get(version) != nullptr; }

bool COcppSchema::hasSchema(ocpp::OcppVersion version, const char *action, ocpp::SchemaKind kind)
{
    const OcppSchemaSet *set = OcppSchemaSet::get(version);
    return set && set->find(action, kind);
}

QByteArray COcppSchema::document(ocpp::OcppVersion version) { return OcppSchemaSet::document(version); }
