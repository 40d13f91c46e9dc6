// Fuzz target: DecipherPassword on any stored text.
#include "settings/passwordcipher.h"

#include <cstdint>
#include <cstdlib>

// Whatever the stored text, the password read from it holds no NUL, fits the stored form's
// limit, and stores again as a text that reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the key's length, so short keys (extended with digits) are covered.
    static const char keyText[] = "quorbine-longer-key";
    const PasswordCipher cipher(QByteArray(keyText, data[0] % 12));
    const ShortString stored(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const ShortString password = cipher.DecipherPassword(stored);
    if (password.length() > PasswordCipher::MaxStoredPassword || password.contains('\0'))
        std::abort();
    if (!(cipher.DecipherPassword(cipher.EncipherPassword(password)) == password))
        std::abort();
    return 0;
}
