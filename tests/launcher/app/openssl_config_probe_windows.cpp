// A program that lets OpenSSL read its configuration, with the OpenSSL the
// launcher links: from OPENSSL_CONF, or openssl.cnf in the folder compiled
// into the library. Exits 0 when the configuration took effect, told by
// SHA-256 no longer being available (the planted configuration allows
// only algorithms no provider has), and 1 when SHA-256 is still there.
#include <openssl/crypto.h>
#include <openssl/evp.h>

int main() {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (sha256 == nullptr) {
        return 0;
    }
    EVP_MD_free(sha256);
    return 1;
}
