// Bounded random-input test of the shared OCPP schema check: valid payloads of
// every OCPP 1.6 request and response, mutated in structure and in text, give
// either "valid" or one of the schema codes, never a crash.
#include "COcppSchema.h"
#include "SchemaSamples.h"

#include <gtest/gtest.h>

#include <random>

using nlohmann::json;
using ocpp::OcppVersion;
using ocpp::RpcError;
using ocpp::SchemaKind;

namespace {

// A pointer to a random value inside the document (the root included).
json *randomNode(json &root, std::mt19937 &rng)
{
    json *node = &root;
    while ((node->is_object() || node->is_array()) && !node->empty() && rng() % 3 != 0) {
        auto it = node->begin();
        std::advance(it, long(rng() % node->size()));
        node = &*it;
    }
    return node;
}

json randomValue(std::mt19937 &rng)
{
    switch (rng() % 12) {
    case 0:
        return "x";
    case 1:
        return std::string(300, 'y');
    case 2:
        return "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x8c"; // multi-byte characters
    case 3:
        return -1;
    case 4:
        return 9223372036854775807LL;
    case 5:
        return -1e308;
    case 6:
        return 0.1;
    case 7:
        return true;
    case 8:
        return nullptr;
    case 9:
        return json::array({1, "a"});
    case 10:
        return json::object({{"a", 1}});
    default:
        return 18446744073709551615ULL;
    }
}

void mutate(json &doc, std::mt19937 &rng)
{
    json *node = randomNode(doc, rng);
    switch (rng() % 4) {
    case 0: // drop a member or an item
        if (node->is_object() && !node->empty()) {
            auto it = node->begin();
            std::advance(it, long(rng() % node->size()));
            node->erase(it);
        } else if (node->is_array() && !node->empty()) {
            node->erase(node->begin() + long(rng() % node->size()));
        }
        break;
    case 1: // another value, of any type
        *node = randomValue(rng);
        break;
    case 2: // a member the schema does not know, or one more item
        if (node->is_object())
            (*node)["zz" + std::to_string(rng() % 3)] = randomValue(rng);
        else if (node->is_array())
            node->push_back(randomValue(rng));
        break;
    default: // a copy of itself one level down
        *node = json::array({*node});
        break;
    }
}

void mutateText(std::string &text, std::mt19937 &rng)
{
    static const char alphabet[] = "{}[]\",:-.0123456789eEtfn \\\x00\xff";
    const int edits = 1 + int(rng() % 3);
    for (int k = 0; k < edits && !text.empty(); ++k) {
        const size_t pos = rng() % text.size();
        switch (rng() % 3) {
        case 0:
            text[pos] = alphabet[rng() % (sizeof alphabet - 1)];
            break;
        case 1:
            text.erase(pos, 1 + rng() % 4);
            break;
        default:
            text.insert(pos, 1, alphabet[rng() % (sizeof alphabet - 1)]);
            break;
        }
    }
}

} // namespace

TEST(OcppSchemaFuzz, MutatedPayloadsOfEveryActionGiveValidOrASchemaCode)
{
    const auto schemas = testsupport::schemasByName(COcppSchema::document(OcppVersion::V16));
    ASSERT_EQ(schemas.size(), 78u);
    std::mt19937 rng(25);
    int invalid = 0;
    int checks = 0;
    for (const auto &entry : schemas) {
        const std::string action = entry.first.substr(0, entry.first.rfind('.'));
        const SchemaKind kind = entry.first.size() > 4 && entry.first.compare(entry.first.size() - 4, 4, ".req") == 0
                                    ? SchemaKind::Request
                                    : SchemaKind::Response;
        testsupport::SampleShape full;
        full.arrayItems = 2;
        testsupport::SampleShape minimal;
        minimal.allMembers = false;
        const json seeds[] = {testsupport::sampleOf(entry.second, full), testsupport::sampleOf(entry.second, minimal)};
        for (int i = 0; i < 150; ++i) {
            json doc = seeds[i % 2];
            const int edits = 1 + int(rng() % 3);
            for (int k = 0; k < edits; ++k)
                mutate(doc, rng);
            std::string text = doc.dump();
            if (i % 4 == 3)
                mutateText(text, rng);
            const ocpp::SchemaVerdict r =
                COcppSchema::check(OcppVersion::V16, action.c_str(), kind, text.data(), text.size());
            ++checks;
            if (r.valid()) {
                EXPECT_TRUE(r.description.empty());
                continue;
            }
            ++invalid;
            EXPECT_TRUE(r.error == RpcError::FormationViolation || r.error == RpcError::TypeConstraintViolation
                        || r.error == RpcError::OccurrenceConstraintViolation
                        || r.error == RpcError::PropertyConstraintViolation)
                << entry.first << " " << text;
            EXPECT_FALSE(r.description.empty());
            EXPECT_LE(r.description.size(), 200u);
        }
    }
    // the mutations do reach the schemas: most of them break one
    EXPECT_GT(invalid, checks / 2);

    // nesting far deeper than any schema, and a payload that is one long number
    const std::string deep = "{\"idTag\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(COcppSchema::check(OcppVersion::V16, "Authorize", SchemaKind::Request, deep.data(), deep.size()).error,
              RpcError::TypeConstraintViolation);
    const std::string open = "{\"idTag\":" + std::string(100000, '[');
    EXPECT_EQ(COcppSchema::check(OcppVersion::V16, "Authorize", SchemaKind::Request, open.data(), open.size()).error,
              RpcError::FormationViolation);
    const std::string number(100000, '9');
    EXPECT_EQ(
        COcppSchema::check(OcppVersion::V16, "Authorize", SchemaKind::Request, number.data(), number.size()).error,
        RpcError::FormationViolation);
}
