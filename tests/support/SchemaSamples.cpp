/*
 * Builds sample JSON values by walking a schema recursively. sampleOf() starts make() with the
 * schema as both root and current node; the root is then handed down unchanged, since references
 * are looked up in its definitions. schemasByName() splits a set into single schemas that can be
 * passed to sampleOf().
 */
#include "SchemaSamples.h"

#include <algorithm>

namespace testsupport {

namespace {

using nlohmann::json;

// Follows a chain of references to its end: "#/definitions/FooType" becomes
// root["definitions"]["FooType"], which may itself be a reference. Other forms of $ref give the
// schema back as it is; a missing definition makes at() throw.
const json &resolve(const json &root, const json &schema)
{
    const auto ref = schema.find("$ref");
    if (ref == schema.end() || !ref->is_string())
        return schema;
    const std::string path = ref->get<std::string>();
    const std::string prefix = "#/definitions/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return schema;
    return resolve(root, root.at("definitions").at(path.substr(prefix.size())));
}

json make(const json &root, const json &in, const SampleShape &shape)
{
    const json &s = resolve(root, in);
    // An enum wins over the type, as a made-up string would not be among its values.
    const auto values = s.find("enum");
    if (values != s.end() && values->is_array() && !values->empty())
        return values->front();
    const std::string type = s.value("type", std::string("object"));
    if (type == "object") {
        json o = json::object();
        const auto props = s.find("properties");
        if (props == s.end())
            return o;
        const json required = s.value("required", json::array());
        for (auto p = props->begin(); p != props->end(); ++p) {
            const bool needed = std::find(required.begin(), required.end(), p.key()) != required.end();
            // Dropped only when optional; a schema that requires customData gets it whatever the
            // shape says.
            if (!needed && p.key() == "customData" && !shape.customData)
                continue;
            if (needed || shape.allMembers)
                o[p.key()] = make(root, p.value(), shape);
        }
        return o;
    }
    if (type == "array") {
        // With arrayItems 1 and minItems 2 this gives 2; with arrayItems 5 and maxItems 3, the cap
        // below gives 3.
        int n = std::max(shape.arrayItems, s.value("minItems", 0));
        if (s.contains("maxItems"))
            n = std::min(n, s.value("maxItems", n));
        json a = json::array();
        for (int i = 0; i < n; ++i)
            a.push_back(s.contains("items") ? make(root, s.at("items"), shape) : json("x"));
        return a;
    }
    if (type == "string") {
        const std::string format = s.value("format", std::string());
        if (format == "date-time")
            return "2024-03-05T06:07:08.000Z";
        if (format == "uri")
            return "ftp://example.invalid/file";
        const int max = s.value("maxLength", 32);
        // For a maxLength of 20 this is 6 characters, or 20 with fullLength; a maxLength of 4
        // gives 4 either way.
        return std::string(size_t(shape.fullLength ? max : std::min(max, 6)), 's');
    }
    if (type == "integer") {
        // Without a minimum the value is 1, lowered to the maximum if that is smaller: a maximum
        // of 0 gives 0.
        long long v = s.value("minimum", 1LL);
        if (s.contains("maximum"))
            v = std::min(v, s.value("maximum", v));
        return v;
    }
    if (type == "number") {
        double v = s.contains("minimum") ? s.value("minimum", 0.0) : 1.5;
        if (s.contains("maximum"))
            v = std::min(v, s.value("maximum", v));
        return v;
    }
    if (type == "boolean")
        return true;
    return nullptr;
}

} // namespace

std::map<std::string, nlohmann::json> schemasByName(const QByteArray &document)
{
    std::map<std::string, json> out;
    // With exceptions off, broken JSON gives a discarded value, which is no array, so the result
    // is an empty map.
    const json all = json::parse(document.constData(), document.constData() + document.size(), nullptr, false);
    if (!all.is_array())
        return out;
    for (const json &s : all) {
        const std::string id = s.value("$id", std::string());
        // "urn:Foo.req" is stored as "Foo.req". Schemas with another kind of $id are left out, and
        // a repeated one replaces the earlier.
        if (id.compare(0, 4, "urn:") == 0)
            out[id.substr(4)] = s;
    }
    return out;
}

nlohmann::json sampleOf(const nlohmann::json &schema, const SampleShape &shape) { return make(schema, schema, shape); }

} // namespace testsupport
