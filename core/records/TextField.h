// Fixed-width text fields of the shared records.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstring>

// Id-token texts (card numbers, idTags, parent ids) hold up to 36 characters
// and the terminator: a cut token would be a different identity.
constexpr int ID_TOKEN_SIZE = 37;

// Copies at most N - 1 bytes of src into dst, terminates it and clears the
// rest of the field, so a stored record never carries stale bytes.
template <std::size_t N>
void copyText(char (&dst)[N], const char *src, std::size_t srcLen)
{
    const std::size_t n = src ? (srcLen < N - 1 ? srcLen : N - 1) : 0;
    if (n)
        std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

template <std::size_t N>
void copyText(char (&dst)[N], const char *src)
{
    copyText(dst, src, src ? ::strnlen(src, N) : 0);
}

template <std::size_t N>
void copyText(char (&dst)[N], const QByteArray &src)
{
    // An embedded NUL ends the text.
    copyText(dst, src.constData(), ::strnlen(src.constData(), static_cast<std::size_t>(src.size())));
}

// The text of a field that may fill its whole width without a terminator.
template <std::size_t N>
QByteArray textOf(const char (&src)[N])
{
    return QByteArray(src, static_cast<int>(::strnlen(src, N)));
}
