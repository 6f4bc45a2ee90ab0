// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogate code points,
// nothing above U+10FFFF. Text frames of the WebSocket link must hold it in
// both directions.
#pragma once

#include <QByteArray>

namespace utf8 {

// Length of the well-formed sequence that starts the bytes (1 to 4); 0 when
// they start none, or it runs past `available`.
int sequenceLength(const unsigned char *bytes, int available);

bool isValid(const char *data, int size);
inline bool isValid(const QByteArray &text) { return isValid(text.constData(), text.size()); }

// The text with every byte that starts no well-formed sequence replaced by
// U+FFFD; the text itself when it is valid.
QByteArray repaired(const QByteArray &text);

} // namespace utf8
