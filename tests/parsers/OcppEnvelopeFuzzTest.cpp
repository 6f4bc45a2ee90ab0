// Bounded random-input test of the OCPP 1.6 envelope parser and the answer
// matching built on it.
#include "COcpp16Util.h"
#include "LogMask.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"

#include <gtest/gtest.h>

#include <random>

TEST(OcppEnvelopeFuzz, RandomAndMutatedTextsAreHandledSafely)
{
    // The fixed seed makes every run draw the same 20000 texts, so a failure can be repeated. A
    // third of them are pure noise; the others are valid messages with one to four edits, which
    // get deeper into the parser.
    std::mt19937 rng(16);
    const QByteArray seeds[] = {
        "[2,\"012024-03-05T14:07:09.250\",\"StatusNotification\",{\"connectorId\":1}]",
        "[3,\"002024-03-05T14:07:09.250\",{\"status\":\"Accepted\",\"interval\":30}]",
        "[4,\"1\",\"NotImplemented\",\"x\",{}]",
        "[2,\"a\",\"ChangeConfiguration\",{\"key\":\"AuthorizationKey\",\"value\":\"ftp://u:p@h\"}]",
    };
    // The alphabet contains a NUL byte, so its length must come from sizeof, less the terminator;
    // strlen would stop at that NUL and never draw the characters after it.
    const char alphabet[] = "[]{}\",:0123456789abcAZ \\\x00\xff-.eE";
    COcpp16Util util;
    for (int i = 0; i < 20000; ++i) {
        QByteArray text;
        if (i % 3 == 0) {
            const int len = int(rng() % 80);
            for (int k = 0; k < len; ++k)
                text.append(alphabet[rng() % (sizeof alphabet - 1)]);
        } else {
            text = seeds[rng() % 4];
            const int edits = 1 + int(rng() % 4);
            // Removals can empty the text, and the position below would then be taken modulo 0, so
            // the loop stops there.
            for (int k = 0; k < edits && !text.isEmpty(); ++k) {
                const int pos = int(rng() % unsigned(text.size()));
                switch (rng() % 3) {
                case 0:
                    text[pos] = alphabet[rng() % (sizeof alphabet - 1)];
                    break;
                case 1:
                    text.remove(pos, 1 + int(rng() % 5));
                    break;
                default:
                    text.insert(pos, alphabet[rng() % (sizeof alphabet - 1)]);
                    break;
                }
            }
        }
        const OcppMessage m = OcppEnvelope::parse(text);
        // Whenever a message is usable or needs an error answer, its raw id must still be a quoted
        // JSON string, because answers are built by pasting it in unchanged.
        if (m.kind != OcppMessage::Invalid || m.malformedCall) {
            ASSERT_TRUE(m.rawId.startsWith('"'));
        }
        if (m.kind == OcppMessage::Call) {
            // the answer block holds the whole id, and the answer carries it
            ASSERT_FALSE(m.uniqueId.isEmpty());
            SignalArgBlock b = ocpp::answerBlock(m.rawId, 1);
            ASSERT_EQ(ocpp::blockRawId(b), m.rawId);
            const ocpp::CJsonObject answer(OcppEnvelope::buildCallResult(m.rawId, "{}").toStdString());
            std::string id;
            ASSERT_TRUE(answer.get(1, id)) << text.constData();
            ASSERT_EQ(QByteArray::fromStdString(id), m.uniqueId);
        } else if (m.kind != OcppMessage::Invalid) {
            ASSERT_FALSE(m.uniqueId.isEmpty());
            ASSERT_LE(m.uniqueId.size(), OcppEnvelope::kMaxIdLength);
        }
        // The result must be 0 or a number with a catalogue name, so that a damaged text cannot
        // select an empty slot.
        const int action = util.getRecvIndex(text);
        ASSERT_TRUE(action == 0 || *COcpp16Util::getCmdName(action)) << action;
        (void)maskSecretsForLog(text);
    }
}
