// Asking the places of S3 keys in order.
#include "s3keychain.h"

#include "s3environmentkeys.h"
#include "s3profile.h"

#include <QStringList>

// Asks key sources in order and returns the first lookup whose stops() is true; later sources are
// then not asked. If none stops, their hints are joined into one problem. standard() puts the
// environment before the profile.
S3KeyChain S3KeyChain::standard(const QProcessEnvironment &environment)
{
    S3KeyChain chain;
    chain.append(std::make_unique<S3EnvironmentKeys>(environment));
    chain.append(std::make_unique<S3Profile>(environment));
    return chain;
}

void S3KeyChain::prepend(std::unique_ptr<S3KeySource> source)
{
    // The newest source goes first, ahead of those already there.
    m_sources.insert(m_sources.begin(), std::move(source));
}

void S3KeyChain::append(std::unique_ptr<S3KeySource> source)
{
    m_sources.push_back(std::move(source));
}

S3KeyLookup S3KeyChain::lookup(const S3KeyQuery &query) const
{
    QStringList hints;
    for (const auto &source : m_sources) {
        S3KeyLookup lookup = source->lookup(query);
        if (lookup.stops())
            return lookup;
        hints.push_back(source->hint());
    }
    S3KeyLookup none;
    // The hints keep the order in which the sources were asked.
    none.problem = QStringLiteral("No S3 keys: ") + hints.join(QStringLiteral(", or "));
    return none;
}
