// How a publishing run gets credentials: the caller answers its questions, now or later.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct Credentials
{
    QString user;
    QString password;
};

// One question: the server and realm the credentials are for, and the page that was refused.
struct CredentialsQuestion
{
    int id = 0;
    QByteArray origin;    // "http://host:port" (or https): the only server they are sent to
    QByteArray realm;     // as the server named it
    QByteArray url;       // the refused page's URL
    int attempt = 1;      // 1 to 3
    bool refused = false; // the credentials given for this realm before were refused
    // The user name to propose, the password left to type: the one refused, or one the
    // credentials source knows without a password; empty: the asker's own (the settings').
    QByteArray user;
};

// The answer to one question, given once, on the run's thread, now or later (later calls do
// nothing); the run takes it up from its message loop. A question the run no longer needs (Abort,
// the run's end) is withdrawn: its reply then does nothing either.
class CredentialsReply
{
public:
    using Answer = std::function<void(std::optional<Credentials>)>;
    explicit CredentialsReply(std::shared_ptr<Answer> answer)
        : m_answer(std::move(answer))
    {}

    void give(const Credentials &credentials) const { answer(credentials); }
    // No credentials: every page of that realm fails as refused.
    void refuse() const { answer(std::nullopt); }
    bool wanted() const { return m_answer && *m_answer; }

private:
    void answer(std::optional<Credentials> credentials) const
    {
        if (!wanted())
            return;
        Answer take = std::move(*m_answer);
        *m_answer = nullptr;
        take(std::move(credentials));
    }

    std::shared_ptr<Answer> m_answer;
};

// Implemented by the caller: the window asks with its dialog, the command line prompts on a
// terminal or refuses. A run asks one question at a time per realm, at most three per realm
// (the first may be answered, unasked, with credentials remembered for exactly that origin).
class CredentialsProvider
{
public:
    virtual ~CredentialsProvider() = default;
    virtual void askCredentials(const CredentialsQuestion &question, CredentialsReply reply) = 0;
    // The run no longer needs the answer to question `id`: a dialog showing it may close.
    virtual void withdrawCredentials(int id) { (void)id; }
};
