/*
 * Keeps a mutex-guarded list of secrets, longest first, and replaces each occurrence of them in a
 * text with the mask. add trims a secret, filters it and inserts it in length order. apply masks
 * one secret after another, so a longer secret is masked before a shorter one inside it can split
 * it.
 */
#include "common/SecretMask.h"

#include <algorithm>
#include <cstring>

namespace kr {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == '\x1A')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    return s;
}

void maskOne(std::string& text, const std::string& secret) {
    const std::size_t maskLen = std::strlen(kSecretMaskText);
    // The search resumes just past the inserted mask, so text the mask itself put in is never
    // searched again.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + maskLen))
        text.replace(at, secret.size(), kSecretMaskText);
}

}  // namespace

void SecretMask::add(std::string_view secret) {
    secret = trimmed(secret);
    // The length is checked after trimming, so "12\r\n" counts as two characters and is not kept.
    if (secret.size() < kMinSecretLength) return;
    std::lock_guard lk(m_);
    if (std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return;
    // The new secret goes in before the first held secret that is strictly shorter. Secrets of
    // equal length keep their order of arrival.
    const auto at = std::find_if(secrets_.begin(), secrets_.end(), [&](const std::string& s) { return s.size() < secret.size(); });
    secrets_.insert(at, std::string(secret));
}

std::string SecretMask::apply(std::string text) const {
    std::lock_guard lk(m_);
    for (const auto& s : secrets_) maskOne(text, s);
    return text;
}

std::string maskSecrets(std::string text, const std::vector<std::string>& secrets) {
    SecretMask m;
    for (const auto& s : secrets) m.add(s);
    return m.apply(std::move(text));
}

}  // namespace kr
