// CredentialsProvider: where the command line gets a user name and password a server asks for.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What a server that refused a request asked for.
struct CredentialsRequest
{
    QByteArray server; // "scheme://host:port": the answer is bound to it
    QString place;     // the URL's host and path, as the question names them ("h /private/a.htm")
    QString realm;     // the server's words, printable; empty when it gave none
    QByteArray user;   // the user name known so far, perhaps empty
    bool refused = false; // the server refused the user name and password it was given
};

struct CredentialsReply
{
    bool given = false;
    QByteArray user, password;
    // When none are given: why, for the message that ends the transfer.
    QString reason;
};

// A source of credentials answers later, from the event loop, never inside ask(): the terminal
// waits for the user's typing, and a keyring or ~/.netrc source may be put in front of it, asking
// the next one only when it has none.
class CredentialsProvider
{
public:
    using Answer = std::function<void(const CredentialsReply &)>;

    virtual ~CredentialsProvider() = default;
    // Asks once; `answer` is called once, unless cancel() comes first.
    virtual void ask(const CredentialsRequest &request, Answer answer) = 0;
    // Drops the question under way (its answer is never called).
    virtual void cancel() = 0;
};
