// WWW-Authenticate read as HTTP's challenge grammar: scheme, then token68 or name=value pairs.
#include "web/authchallenge.h"

#include "web/digestauth.h"

namespace {

bool isTokenChar(char c)
{
    static constexpr std::string_view Specials = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           Specials.find(c) != std::string_view::npos;
}

// A cursor over one header value.
class Reader
{
public:
    explicit Reader(const QByteArray &text)
        : m_text(text)
    {}

    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_at]; }
    // A folded header may leave line ends inside the value: blanks too.
    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n'))
            ++m_at;
    }
    // Blanks and commas: empty list elements are allowed.
    void skipSeparators()
    {
        skipBlanks();
        while (!atEnd() && peek() == ',') {
            ++m_at;
            skipBlanks();
        }
    }
    QByteArray token()
    {
        const qsizetype from = m_at;
        while (!atEnd() && isTokenChar(peek()))
            ++m_at;
        return m_text.mid(from, m_at - from);
    }
    // A quoted string with its backslash escapes undone; an unclosed one ends with the text.
    QByteArray quoted()
    {
        QByteArray value;
        for (++m_at; !atEnd() && peek() != '"'; ++m_at) {
            if (peek() == '\\' && m_at + 1 < m_text.size())
                ++m_at;
            value += peek();
        }
        if (!atEnd())
            ++m_at;
        return value;
    }
    // token68: letters, digits and -._~+/ followed by '=' padding only.
    QByteArray token68()
    {
        const qsizetype from = m_at;
        while (!atEnd() && (isTokenChar(peek()) || peek() == '/'))
            ++m_at;
        while (!atEnd() && peek() == '=')
            ++m_at;
        return m_text.mid(from, m_at - from);
    }
    // Skips what cannot be read, up to the next comma.
    void skipToComma()
    {
        while (!atEnd() && peek() != ',') {
            if (peek() == '"')
                quoted();
            else
                ++m_at;
        }
    }
    qsizetype position() const { return m_at; }
    void setPosition(qsizetype at) { m_at = at; }

private:
    const QByteArray &m_text;
    qsizetype m_at = 0;
};

// One name=value pair, or nothing (the cursor left where it was) when what follows is not one:
// then it is the next challenge's scheme.
bool readParam(Reader &reader, AuthChallenge &challenge)
{
    const qsizetype start = reader.position();
    const QByteArray name = reader.token().toLower();
    reader.skipBlanks();
    if (name.isEmpty() || reader.peek() != '=') {
        reader.setPosition(start);
        return false;
    }
    reader.setPosition(reader.position() + 1);
    reader.skipBlanks();
    const QByteArray value = reader.peek() == '"' ? reader.quoted() : reader.token();
    challenge.params.push_back({name, value});
    return true;
}

// The parameters or the token68 after a scheme, up to the next challenge or the end. A token68
// is what ends at a comma or the end once its '=' padding is read ("Negotiate abc=="); anything
// else is name=value pairs, which end where an element is not one (the next challenge's scheme).
void readChallengeBody(Reader &reader, AuthChallenge &challenge)
{
    reader.skipBlanks();
    const qsizetype start = reader.position();
    const QByteArray word = reader.token68();
    reader.skipBlanks();
    if (!word.isEmpty() && (reader.atEnd() || reader.peek() == ',')) {
        challenge.token68 = word;
        return;
    }
    reader.setPosition(start);
    while (readParam(reader, challenge)) {
        reader.skipBlanks();
        if (!reader.atEnd() && reader.peek() != ',')
            reader.skipToComma();
        reader.skipSeparators();
    }
}

int strength(const AuthChallenge &challenge)
{
    if (challenge.isScheme("Basic"))
        return 1;
    if (!challenge.isScheme("Digest"))
        return 0;
    switch (DigestAuth::algorithmOf(challenge).value_or(DigestAuth::Algorithm::Unsupported)) {
    case DigestAuth::Algorithm::Sha256:
    case DigestAuth::Algorithm::Sha256Sess:
        return 3;
    case DigestAuth::Algorithm::Md5:
    case DigestAuth::Algorithm::Md5Sess:
        return 2;
    case DigestAuth::Algorithm::Unsupported:
        break;
    }
    return 0;
}

} // namespace

QByteArray AuthChallenge::param(const QByteArray &name) const
{
    for (const auto &[key, value] : params)
        if (key == name)
            return value;
    return {};
}

bool AuthChallenge::hasParam(const QByteArray &name) const
{
    for (const auto &entry : params)
        if (entry.first == name)
            return true;
    return false;
}

QList<AuthChallenge> AuthChallenge::parse(const QList<QByteArray> &headerValues)
{
    QList<AuthChallenge> challenges;
    for (const QByteArray &value : headerValues) {
        Reader reader(value);
        for (reader.skipSeparators(); !reader.atEnd(); reader.skipSeparators()) {
            AuthChallenge challenge;
            challenge.scheme = reader.token();
            if (challenge.scheme.isEmpty()) {
                reader.skipToComma();
                continue;
            }
            readChallengeBody(reader, challenge);
            challenges.push_back(challenge);
        }
    }
    return challenges;
}

std::optional<AuthChallenge> AuthChallenge::strongest(const QList<AuthChallenge> &challenges)
{
    const AuthChallenge *best = nullptr;
    int bestStrength = 0;
    for (const AuthChallenge &challenge : challenges) {
        if (const int s = strength(challenge); s > bestStrength) {
            best = &challenge;
            bestStrength = s;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}
