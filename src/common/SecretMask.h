#pragma once
// The secrets of a session (passcodes, PINs of clock units, adapter passwords, DTMF and SMS
// passcodes, service keys) and the masking of every text about to be logged or shown: each
// occurrence of a secret is replaced by "****". Secrets shorter than kMinSecretLength are
// not masked inside other text (a passcode "1" would blank every digit of a log); the exact
// masked sends still log only the mask. Safe to use from several threads.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

inline constexpr const char* kSecretMaskText = "****";
inline constexpr std::size_t kMinSecretLength = 3;

class SecretMask {
public:
    // Line ends and the CTRL-Z that ends an SMS text are no part of a secret.
    void add(std::string_view secret);
    std::string apply(std::string text) const;

private:
    mutable std::mutex m_;
    std::vector<std::string> secrets_;  // longest first, so a longer secret is masked whole
};

// The text with every given secret (of kMinSecretLength characters or more) masked.
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace kr
