// The places S3 keys are looked for, in order: the first that has keys, or a problem, answers.
#pragma once

#include "s3/s3keysource.h"

#include <QProcessEnvironment>

#include <memory>
#include <vector>

class S3KeyChain
{
public:
    S3KeyChain() = default;
    S3KeyChain(S3KeyChain &&) = default;
    S3KeyChain &operator=(S3KeyChain &&) = default;

    // The environment's keys, then the aws CLI profile's. The keyring is put in front of them.
    static S3KeyChain standard(const QProcessEnvironment &environment);
    void prepend(std::unique_ptr<S3KeySource> source);
    void append(std::unique_ptr<S3KeySource> source);

    // The first place's keys or problem; when no place has either, a problem that says how each
    // place takes keys ("No S3 keys: set AWS_ACCESS_KEY_ID and ..., or give the profile ...").
    S3KeyLookup lookup(const S3KeyQuery &query) const;

private:
    std::vector<std::unique_ptr<S3KeySource>> m_sources;
};
