// CredentialsKeeper: the start's read of the keyring, the move of an old file's password, and
// what a credentials dialog's OK does to the keyring.
#include "credentialskeeper.h"

#include "settings/passwordcipher.h"

#include "platform/net/weburl.h"

CredentialsKeeper::CredentialsKeeper(SettingsStore &settings, CredentialsSource &source,
                                     QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_source(source)
{
    connect(&source, &CredentialsSource::found, this, &CredentialsKeeper::recalled);
    connect(&source, &CredentialsSource::remembered, this, &CredentialsKeeper::stored);
}

std::optional<CredentialKey> CredentialsKeeper::keyOf(const QByteArray &server,
                                                      const QString &realm)
{
    const std::optional<WebUrl> url = WebUrl::parse(server + '/');
    if (!url || url->host.isEmpty() || url->path != "/")
        return std::nullopt;
    const std::uint16_t port = url->port != 0 ? url->port : url->https ? 443 : 80;
    return CredentialKey{url->https ? QStringLiteral("https") : QStringLiteral("http"),
                         QString::fromUtf8(url->host).toLower(), port, realm};
}

std::optional<CredentialsSource::Remembered>
CredentialsKeeper::remembered(const SettingsStore &settings)
{
    const std::optional<CredentialKey> server =
        keyOf(settings.Server.toByteArray(), settings.Realm.toQString());
    if (!server)
        return std::nullopt;
    // Where the store's password was read: at the start from the keyring, typed in this run and
    // not remembered (or too long to be), or from the file.
    using Origin = CredentialsSource::Origin;
    const Origin origin =
        settings.passwordInKeyring ? Origin::Keyring
        : !settings.remember || settings.Passwd.length() > PasswordCipher::MaxStoredPassword
            ? Origin::ThisRun
            : Origin::SettingsFile;
    return CredentialsSource::Remembered{*server, settings.User.toByteArray(),
                                         settings.Passwd.toByteArray(), origin};
}

std::optional<CredentialsKeeper::Item> CredentialsKeeper::rememberedItem() const
{
    if (!m_settings.remember || m_settings.User.isEmpty())
        return std::nullopt;
    const std::optional<CredentialKey> key =
        keyOf(m_settings.Server.toByteArray(), m_settings.Realm.toQString());
    if (!key)
        return std::nullopt;
    return Item{*key, m_settings.User.toByteArray()};
}

void CredentialsKeeper::start()
{
    const std::optional<Item> item = rememberedItem();
    if (!item)
        return;
    m_source.setRemembered(remembered(m_settings));
    if (m_settings.Passwd.isEmpty()) {
        m_recall = {m_source.recall(item->key), item};
    } else if (m_source.keyringAvailable()) {
        // An existing file's password: used as it is, and kept in the keyring from now on.
        m_store = {m_source.remember(item->key, item->user, m_settings.Passwd.toByteArray()), item};
    }
}

void CredentialsKeeper::recalled(quint64 request, const CredentialsSource::Answer &answer)
{
    if (request == 0 || request != m_recall.request)
        return;
    const std::optional<Item> item = m_recall.item;
    m_recall = {};
    if (answer.origin != CredentialsSource::Origin::Keyring || !m_settings.Passwd.isEmpty() ||
        rememberedItem() != item)
        return;
    m_settings.Passwd = ShortString(answer.password);
    m_settings.passwordInKeyring = true;
}

void CredentialsKeeper::beforeDialog(const std::optional<QString> &realm)
{
    m_before = rememberedItem();
    m_realm = realm;
}

void CredentialsKeeper::confirming()
{
    m_recall = {}; // what the user typed stands
    if (m_realm)
        m_settings.Realm = ShortString::fromQString(*m_realm);
    const std::optional<Item> now = rememberedItem();
    const bool keep = now && !m_settings.Passwd.isEmpty();
    // One set of credentials: a password remembered for another user, server or realm goes.
    if (m_before && (!keep || *now != *m_before))
        m_source.forget(m_before->key, m_before->user);
    m_before.reset();
    m_store = {};
    m_settings.passwordInKeyring = keep && m_source.keyringAvailable();
    if (m_settings.passwordInKeyring)
        m_store = {m_source.remember(now->key, now->user, m_settings.Passwd.toByteArray()), now};
}

void CredentialsKeeper::stored(quint64 request, bool inKeyring)
{
    if (request == 0 || request != m_store.request)
        return;
    const std::optional<Item> item = m_store.item;
    m_store = {};
    if (rememberedItem() != item)
        return;
    if (inKeyring) {
        m_settings.passwordInKeyring = true; // the next save leaves it out of the file
    } else if (m_settings.passwordInKeyring) {
        // The file keeps it after all, as it did before there was a keyring.
        m_settings.passwordInKeyring = false;
        emit saveNeeded();
    }
}
