// The keyring interface's one out-of-line member, so its table is made here.
#include "credentials/keyring.h"

Keyring::~Keyring() = default;
